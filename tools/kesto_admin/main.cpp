#include "tools/kesto_admin/admin.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    return kesto_admin::run(words);
}

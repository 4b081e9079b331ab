// Stands in for the administration program in the launcher tests: copied into
// a test's own folder as "Tovak.exe", it appends what it was started with to
// the file named by KESTO_TOVAK_RECORD, one record per start:
//   start\n  argc=N\n  then "argv[i]=<bytes>\n" for each argument, then  end\n
// The record is written with one write() so starts never interleave.
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* out = std::getenv("KESTO_TOVAK_RECORD");
    if (!out)
        return 2;
    std::string record = "start\nargc=" + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i)
        record += "argv[" + std::to_string(i) + "]=" + argv[i] + "\n";
    record += "end\n";
    int fd = ::open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    ::close(fd);
    return ok ? 0 : 1;
}

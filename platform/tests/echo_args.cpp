// Writes its arguments after the first, one per line, into the file named by
// the first; used to see exactly what a started program receives.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f)
        return 1;
    for (int i = 2; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    // Report whether descriptors above 2 were closed.
    int open_high = 0;
    for (int fd = 3; fd < 64; ++fd)
        if (fd != fileno(f) && fcntl(fd, F_GETFD) != -1)
            ++open_high;
    std::fprintf(f, "open_fds_above_2=%d\n", open_high);
    std::fclose(f);
    return 0;
}

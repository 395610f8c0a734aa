// The least a program can do to put a byte on a line: open the port and write one
// byte. bench_veltractl measures veltractl's time to its first byte against this.
//   first_byte_bare DEVICE
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fputs("usage: first_byte_bare DEVICE\n", stderr);
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || write(fd, "T", 1) != 1) {
        perror(argv[1]);
        return 3;
    }
    close(fd);
    return 0;
}

/* Runs two programs in turn, N times each, with standard output on /dev/null,
 * and prints the total wall time of each in microseconds: "A_US B_US".
 * Taking turns spreads the machine's noise over both. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double run_once(char* path) {
    char* argv[] = {path, NULL};
    posix_spawn_file_actions_t actions;
    struct timespec start, end;
    pid_t pid;
    int status;

    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (posix_spawn(&pid, path, &actions, NULL, argv, environ) != 0) {
        perror(path);
        exit(2);
    }
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s: did not exit with status 0\n", path);
        exit(2);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    return (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
}

int main(int argc, char** argv) {
    if (argc != 4 || atoi(argv[1]) <= 0) {
        fprintf(stderr, "usage: %s N PROGRAM_A PROGRAM_B\n", argv[0]);
        return 2;
    }
    int n = atoi(argv[1]);
    double a = 0, b = 0;
    for (int i = 0; i < 10; i++) { /* warm the page cache */
        run_once(argv[2]);
        run_once(argv[3]);
    }
    for (int i = 0; i < n; i++) {
        a += run_once(argv[2]);
        b += run_once(argv[3]);
    }
    printf("%.0f %.0f\n", a, b);
    return 0;
}

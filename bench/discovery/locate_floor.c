// The floor of a search through plocate: the least a program does that runs plocate as a child and reads
// its answer (started with posix_spawn, its output read through a pipe to the end, then reaped). It writes
// the number of bytes read. discovery_search does this and, around it, its own start and the answer.
//   locate-floor PROGRAM [ARG ...]

#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs("usage: locate-floor PROGRAM [ARG ...]\n", stderr);
        return 2;
    }
    int out[2];
    if (pipe(out) != 0)
        return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid;
    if (posix_spawnp(&pid, argv[1], &actions, NULL, argv + 1, environ) != 0)
        return 1;
    close(out[1]);
    char buffer[65536];
    size_t total = 0;
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0)
        total += (size_t)got;
    int status = 0;
    waitpid(pid, &status, 0);
    printf("%zu\n", total);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

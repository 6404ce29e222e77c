/* The first and only process of the emulated machine that scripts/test-emulated-avx512 boots:
 * runs each line of /commands (a program and its arguments, separated by spaces) in turn,
 * prints how each ended, and powers the machine off. The script reads those lines from the
 * serial console. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void run(char* line) {
    char* argv[32];
    int argc = 0;
    for (char* word = strtok(line, " \n"); word != NULL && argc < 31; word = strtok(NULL, " \n")) {
        argv[argc++] = word;
    }
    if (argc == 0) return;
    argv[argc] = NULL;
    printf("init: running %s\n", argv[0]);
    fflush(stdout);
    const double start = seconds();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv);
        perror("init: execv");
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        printf("init: %s could not be run\n", argv[0]);
    } else if (WIFEXITED(status)) {
        printf("init: %s exited with status %d after %.0f s\n", argv[0], WEXITSTATUS(status),
               seconds() - start);
    } else {
        printf("init: %s ended by signal %d\n", argv[0], WTERMSIG(status));
    }
    fflush(stdout);
}

int main(void) {
    mount("proc", "/proc", "proc", 0, NULL);
    mount("sysfs", "/sys", "sysfs", 0, NULL);
    mount("tmpfs", "/tmp", "tmpfs", 0, NULL);
    FILE* commands = fopen("/commands", "r");
    if (commands == NULL) {
        printf("init: no /commands\n");
    } else {
        char line[1024];
        while (fgets(line, sizeof line, commands) != NULL) run(line);
        fclose(commands);
    }
    printf("init: done\n");
    fflush(stdout);
    /* Powering off does not wait for the serial port to send what it holds: without the
     * drain the last lines of the log were cut off. */
    tcdrain(STDOUT_FILENO);
    sleep(1);
    sync();
    reboot(RB_POWER_OFF);
    return 0;
}

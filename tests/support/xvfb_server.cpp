/*
 * Runs Xvfb as a child process and learns its display number through a pipe. The constructor
 * blocks until the number arrives or the wait fails, and sets `display_` only on success, which is
 * what ok() reports.
 */
#include "tests/support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/requirements.h"

extern char** environ;

bool XvfbAvailable() {
    return ProgramOnPath("Xvfb");
}

std::string UnansweredDisplay() {
    for (int n = 31999;; --n) {
        char socket[48], lock[48], name[16];
        std::snprintf(socket, sizeof socket, "/tmp/.X11-unix/X%d", n);
        std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", n);
        std::snprintf(name, sizeof name, ":%d", n);
        if (access(socket, F_OK) != 0 && access(lock, F_OK) != 0) return name;
    }
}

XvfbServer::XvfbServer(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 3 in the child is the pipe's write end, matching the "-displayfd 3" argument.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until the spawn.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy left open, a server that died early would never cause end of file, and the
    // poll below would wait out its timeout.
    close(fds[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(fds[0]);
        return;
    }
    // The server writes its display number once it listens (at most 10 s).
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    // Covers both a timeout and a server that exited without a number.
    if (number.empty()) {
        Stop();
        return;
    }
    display_ = ":";
    display_ += number;
}

void XvfbServer::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Reaps the child, which would otherwise remain as a zombie.
        waitpid(pid_, &status, 0);
    }
    // Makes a later Stop, such as the destructor's, do nothing; `display_` keeps its value.
    pid_ = -1;
}

XvfbServer::~XvfbServer() {
    Stop();
}

// A child process whose standard output the test reads through a pipe
// (POSIX only).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace pelmora::test {

struct Child {
    pid_t pid = 0;
    int out = -1;  // the read end of its standard output
};

// argv[0] is program; envp null keeps this process's environment; errFile,
// when given, takes its standard error.
inline Child SpawnWithPipe(const char* program, const std::vector<std::string>& arguments, char* const* envp = nullptr,
                           const char* errFile = nullptr) {
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    if (errFile != nullptr)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Child child;
    EXPECT_EQ(::posix_spawn(&child.pid, program, &actions, nullptr, argv.data(), envp != nullptr ? envp : environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    child.out = pipeEnds[0];
    return child;
}

}  // namespace pelmora::test

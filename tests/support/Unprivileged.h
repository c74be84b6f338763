#pragma once

// Runs the verifier bound by the permissions of the folders it writes into,
// as any user but root is: the test runner, root in CI, reads and searches
// every directory whatever its mode. The child gives up the capabilities
// that let it (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), also for the program
// it runs, and stays root otherwise: the test's own files, and the
// verifier, stay its own to read.

#include <dirent.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/RunProcess.h"

namespace test {

// In a child process: gives up, for itself and whatever it runs, the
// capabilities that override the permissions of files and directories.
// False where that cannot be done; a process that is not root has none to
// give up, as a rule.
inline bool GiveUpPermissionOverrides()
{
    if (::geteuid() != 0)
        return true;
    const unsigned overrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    // Out of the bounding set, an exec grants them no more; out of the
    // process's own sets, it has them no more now.
    for (const unsigned capability : overrides)
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const unsigned capability : overrides) {
        const unsigned bit = 1u << (capability % 32);
        data[capability / 32].effective &= ~bit;
        data[capability / 32].permitted &= ~bit;
        data[capability / 32].inheritable &= ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Why a run bound by permissions cannot show what a folder's own refuse
// here: empty where it can, since the folder `folder` cannot be listed
// once the overrides are given up, but written into and searched.
inline std::string WhyNotBoundBy(const std::string& folder)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!GiveUpPermissionOverrides())
            ::_exit(1);
        DIR* listing = ::opendir(folder.c_str());
        if (listing) {
            ::closedir(listing);
            ::_exit(2);
        }
        const std::string probe = folder + "/probe";
        if (::mkdir(probe.c_str(), 0700) != 0 || ::rmdir(probe.c_str()) != 0)
            ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return "no child process could be run";
    switch (WEXITSTATUS(status)) {
    case 0:
        return std::string();
    case 1:
        return "the permission overrides of root cannot be given up here (no CAP_SETPCAP)";
    case 2:
        return "the folder can be listed here whatever its mode";
    default:
        return "the folder cannot be written into here";
    }
}

// The verifier run on `args` in `workingDirectory`, without the permission
// overrides.
inline ProcessResult RunVerifierBoundByPermissions(const std::vector<std::string>& args,
                                                   const std::string& workingDirectory)
{
    return RunProgram(NIVORA_EXECUTABLE, args, workingDirectory, GiveUpPermissionOverrides);
}

}  // namespace test

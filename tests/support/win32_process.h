// How a Windows program is handed its arguments and environment (Windows side only): the tests'
// runners build command lines and environment blocks with these.
#pragma once

#include <string>
#include <vector>

namespace testsys {

// A command line that the C runtime's parser reads back as exactly these arguments: each one
// quoted when it holds a blank, a tab or a quote (or is empty); inside the quotes a run of
// backslashes is doubled when a quote follows it, and a quote is escaped.
std::string WindowsCommandLine(const std::vector<std::string> &arguments);

// "NAME=value\0...\0\0" for CreateProcess.
std::string WindowsEnvironmentBlock(const std::vector<std::string> &env);

}  // namespace testsys

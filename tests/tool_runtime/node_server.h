#pragma once

// Node programs the tests start on loopback ports: the reference MCP server, our gateway, the SDK client.

#include "common/process.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qf::test {

// A port nothing listens on right now (bound once on 127.0.0.1 and released).
int free_loopback_port();

// Waits until something accepts connections on 127.0.0.1:port, at most cap.
bool wait_for_listener(int port, std::chrono::seconds cap = std::chrono::seconds(60));

// A started program, killed with its tree when the object goes.
std::optional<process::Child> start_program(std::vector<std::string> argv,
    std::vector<std::pair<std::string, std::string>> env = {}, std::optional<std::filesystem::path> cwd = {});

std::filesystem::path tool_runtime_pack_dir();
std::filesystem::path mcp_reference_dir();

} // namespace qf::test

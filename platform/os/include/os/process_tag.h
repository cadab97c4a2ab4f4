// The writer's mark in the names of files a process leaves beside others' work for a moment
// (save temporaries, requests moved aside): "<pid>-<host>". Folders are shared between
// workstations, and a process id says nothing about a process of another machine, nor of
// another PID namespace of the same one, so a file is judged dead only when its mark names
// this machine's process ids and a process that no longer runs here.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// The file in the program folder that keeps the workstation's own id.
inline constexpr std::string_view kWorkstationIdFileName = "RQWorkstation.id";

// What a machine's tag is made of.
struct HostFacts {
    std::string machineId;           // empty where the machine has none
    std::string hostName;
    std::string pidNamespace;        // the namespace process ids belong to; empty when unknown
    std::filesystem::path idFolder;  // where the workstation id is kept
};

// This process's facts: the machine id, the host name, its PID namespace, the program folder.
HostFacts ThisHostsFacts();

// 12 lower-case hexadecimal digits of a digest of the facts and of the workstation id kept in
// `facts.idFolder` (made there once, when it holds none: of starts at once, all keep the one
// made first). Where no id can be kept there, or the PID namespace is unknown, nothing tells
// this machine from another for certain: the tag is then drawn at random, so that no process
// takes another's files for its own. The id file is read only when it is a plain file reached
// without a link, without waiting, and never beyond the id's line; one that holds no id (a
// fifo, a folder, a link, a damaged, empty or longer file) is left as it is, and `problem`,
// when given, then says so for the log (as it does when no id can be made).
std::string MakeHostTag(const HostFacts& facts, std::string* problem = nullptr);

// This machine: MakeHostTag(ThisHostsFacts()), made once; and what kept it from the
// workstation id, empty when nothing did.
const std::string& HostTag();
const std::string& HostTagProblem();
// Makes this process another workstation's (a forked test child playing the second one);
// empty gives this machine's own again. Before any other thread runs.
void SetHostTagForTesting(std::string tag);

// 12 lower-case hexadecimal digits that name the workstation whatever runs on it now: a digest
// of the machine id, the host name and the workstation id kept in `facts.idFolder`, without
// the PID namespace, so that it stays the same after the machine or its container starts
// again. Drawn at random where no id can be kept there (nothing then takes another's work for
// its own).
std::string MakeWorkstationTag(const HostFacts& facts);
// This workstation's, made once.
const std::string& WorkstationTag();

// "<pid>-<host>"; this process on this machine unless told otherwise.
std::string ProcessTag(pid_t pid, std::string_view host = HostTag());
std::string ProcessTag();

enum class Writer {
    kThisProcess,
    kRunning,  // another process of this machine that still runs
    kGone,     // a process of this machine that no longer runs
    kUnknown,  // another machine's, or a mark without a host (earlier versions wrote those)
};

// What the mark `tag` ("<pid>-<host>", or a bare "<pid>") says of its writer; nothing when it
// is no mark at all.
std::optional<Writer> WriterOf(std::string_view tag);

}  // namespace os

// The path text operators: parts of a path, replacing a part, joining, and
// the full path name. They work on the text alone and touch no file.
#include "installer/operators/Operands.h"
#include "installer/system/InstallerState.h"
#include "installer/system/ScriptPaths.h"

namespace ryq {
namespace {

using Operands = std::vector<Value>;

// One part of a path: what its get form gives, and how its set form replaces it.
struct PathPart {
    const char* getName;
    const char* setName;
    const char* reportName;  // both forms report under this name
    std::string (*get)(const PathParts& parts);
    void (*set)(PathParts& parts, std::string_view part);
};

const PathPart kParts[] = {
    {"fgetext", "fsetext", "fileext", [](const PathParts& p) { return p.extension; },
     [](PathParts& p, std::string_view part) { p.extension = std::string(part); }},
    {"fgetename", "fsetename", "filename", [](const PathParts& p) { return p.name + p.extension; },
     [](PathParts& p, std::string_view part) {
         const PathParts named = SplitPath(part);
         p.name = named.name;
         p.extension = named.extension;
     }},
    {"fgetpath", "fsetpath", "filepath", [](const PathParts& p) { return p.drive + p.directory; },
     [](PathParts& p, std::string_view part) {
         const PathParts located = SplitPath(std::string(part) + (part.empty() || part.back() == '\\' ? "" : "\\"));
         p.drive = located.drive;
         p.directory = located.directory;
     }},
    {"fgetdir", "fsetdir", "filedir", [](const PathParts& p) { return p.directory; },
     [](PathParts& p, std::string_view part) { p.directory = std::string(part); }},
    {"fgetdrive", "fsetdrive", "filedrive", [](const PathParts& p) { return p.drive; },
     [](PathParts& p, std::string_view part) { p.drive = std::string(part); }},
};

}  // namespace

void AddPathOperators(Interpreter& interpreter) {
    for (const PathPart& part : kParts) {
        AddOperatorTaking(
            interpreter, part.getName, 1,
            [&part](Interpreter& running, Operands& operands) {
                return PushText(running, part.get(SplitPath(TextOf(operands[0]))));
            },
            part.reportName);
        AddOperatorTaking(
            interpreter, part.setName, 2,
            [&part](Interpreter& running, Operands& operands) {
                PathParts parts = SplitPath(TextOf(operands[0]));
                part.set(parts, TextOf(operands[1]));
                return PushText(running, MakePath(parts));
            },
            part.reportName);
    }
    AddOperatorTaking(interpreter, "fstrcat", 2, [](Interpreter& running, Operands& operands) {
        return PushText(running, JoinPath(TextOf(operands[0]), TextOf(operands[1])));
    });
    AddOperatorTaking(interpreter, "filefullname", 1, [](Interpreter& running, Operands& operands) {
        return PushText(running, FullPathName(TextOf(operands[0])));
    });
}

}  // namespace ryq

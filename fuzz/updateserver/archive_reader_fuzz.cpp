// Fuzzes the archive reader with whole files: trailer, directory and entry
// streams. Whatever the bytes, Open either refuses them or gives a tree whose
// every file reads to its end without passing its declared size.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/FuzzFail.h"
#include "updateserver/archive/ArchiveView.h"

namespace {

// Built once per process from the process id, so fuzzer processes running side by side each write
// their own scratch file.
const std::string& ScratchPath() {
    static const std::string path = "/tmp/archive_reader_fuzz." + std::to_string(getpid());
    return path;
}

// Drains each file's stream in 1024-byte reads until Read returns 0; the byte total may never pass
// the entry's declared size, and may fall short of it only if the stream reports a failure.
void ReadEveryEntry(const archive::FileArchiveReader& reader) {
    char buffer[1024];
    for (const archive::ArchiveNode* node : reader.Files()) {
        auto stream = reader.OpenEntry(*node);
        if (!stream)
            FuzzFail("a file node gave no stream");
        uint64_t total = 0;
        for (size_t count; (count = stream->Read(buffer, sizeof buffer)) > 0;)
            total += count;
        if (total > node->Entry().size)
            FuzzFail("an entry gave more than its size");
        if (!stream->Failed() && total != node->Entry().size)
            FuzzFail("an entry ended short without failing");
        if (node->FullPath().size() > archive::kMaxNameLength + 1)
            FuzzFail("a path is longer than any entry name");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader opens archives by path, so the input is first written to the scratch file; an
    // input is skipped when that file cannot be created.
    std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    archive::FileArchiveReader reader;
    if (!reader.Open(ScratchPath())) {
        if (!reader.Files().empty())
            FuzzFail("a refused archive left files in the tree");
        return 0;
    }
    ReadEveryEntry(reader);
    archive::ArchiveView view(reader);
    archive::ArchiveFileInfo info;
    // Walks the view's entries by index until GetFileInfo refuses one; every directory that can be
    // entered must also let ".." succeed.
    for (size_t i = 0; view.GetFileInfo(i, info); ++i) {
        if (info.isDirectory && view.ChangeDir(info.name) && !view.ChangeDir(".."))
            FuzzFail("a directory has no way back to its parent");
    }
    return 0;
}

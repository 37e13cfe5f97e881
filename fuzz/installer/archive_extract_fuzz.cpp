// Fuzz target for extraction from the installer's archive: the input is a
// directory and its data, closed by a trailer that the target makes valid so
// that the entries themselves are what varies. Whatever they say, extraction
// either fails or writes files only inside the destination folder.
#include "fuzz/FuzzFail.h"
#include "installer/system/Extraction.h"

#include <unistd.h>
#include <zlib.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A data root of this process's own, which the installer's paths map into:
// inside the fuzz run's own data root when it has one (the run removes it),
// else in the temporary folder.
const fs::path& Root() {
    static const fs::path root = [] {
        const char* runRoot = std::getenv("TOVRA_ROOT");
        const fs::path base = runRoot != nullptr && *runRoot != '\0' ? fs::path(runRoot) : fs::temp_directory_path();
        const fs::path path = base / ("archive_extract_fuzz." + std::to_string(::getpid()));
        fs::create_directories(path);
        setenv("TOVRA_ROOT", path.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(Root(), ignored);
        });
        return path;
    }();
    return root;
}

void PutWord(std::string& out, std::uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>(word >> shift & 0xFF);
}

// A program stub, the input, and a valid trailer: the first input byte gives
// the entry count, the next four where the directory begins in the input.
std::string InstallerFile(const std::uint8_t* data, std::size_t size) {
    const std::string stub = "#stub#\n";
    std::string file = stub + std::string(reinterpret_cast<const char*>(data), size);
    std::uint32_t count = size > 0 ? data[0] : 0;
    std::uint32_t start = 0;
    for (std::size_t i = 1; i < 5 && i < size; ++i)
        start = start << 8 | data[i];
    const std::uint32_t directory = static_cast<std::uint32_t>(stub.size()) + (size > 5 ? 5 + start % (size - 4) : 0);
    std::string trailer;
    PutWord(trailer, 201);
    PutWord(trailer, directory);
    PutWord(trailer, count);
    PutWord(trailer, static_cast<std::uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(trailer.data()),
                                                        static_cast<uInt>(trailer.size()))));
    return file + trailer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path installer = Root() / "setup.exe";
    {
        const std::string file = InstallerFile(data, size);
        std::FILE* out = std::fopen(installer.c_str(), "wb");
        if (out == nullptr)
            return 0;
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    const fs::path destination = Root() / "C" / "out";
    static_cast<void>(ryq::ExtractFromArchive(installer.string(), "", "C:\\out"));
    for (const auto& entry : fs::directory_iterator(Root())) {
        if (entry.path() != installer && entry.path() != Root() / "C")
            FuzzFail("extraction wrote outside the drive folder");
    }
    if (fs::exists(Root() / "C")) {
        for (const auto& entry : fs::directory_iterator(Root() / "C")) {
            if (entry.path() != destination)
                FuzzFail("extraction wrote outside its destination");
        }
    }
    std::error_code ignored;
    fs::remove_all(Root() / "C", ignored);
    return 0;
}

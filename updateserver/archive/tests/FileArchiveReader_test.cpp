// Tests of the archive reader: archives packed by the writer read back
// byte-exact, the directory tree's rules, extraction to disk, and damaged or
// hostile archives refused before anything is used or written.
#include "updateserver/archive/FileArchiveReader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "ArchiveFixture.h"
#include "platform/FileTimes.h"
#include "updateserver/archive/ArchiveView.h"

namespace archive {
namespace {

namespace fs = std::filesystem;
using namespace archive_test;

class ArchiveTest : public ::testing::Test {
protected:
    // Every file a test writes goes under the temporary root, which OtherFiles lists later.
    std::string Path(const std::string& name) const { return (m_root.Path() / name).string(); }

    // Writes each (entry path, content) to a file and packs them with the given mode.
    std::string Pack(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                     mkarc::StoreMode mode = mkarc::StoreMode::Smallest) {
        // Each call writes the stub and the source files anew and packs them into the same path,
        // "packed".
        WriteWholeFile(Path("stub"), TextBytes("#!/bin/sh\necho stub\n"));
        std::vector<mkarc::PackEntry> entries;
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string source = Path("source" + std::to_string(i));
            WriteWholeFile(source, files[i].second);
            entries.push_back({files[i].first, source, mode});
        }
        std::string why;
        // EXPECT is used rather than ASSERT because gtest's ASSERT cannot appear in a function
        // returning a value. The reason is still printed, and the caller's Open then fails.
        EXPECT_TRUE(mkarc::WriteArchive(Path("packed"), Path("stub"), entries, why)) << why;
        return Path("packed");
    }

    // Reads come in odd-sized pieces, 777 bytes by default, so the read sizes never line up with
    // powers of two.
    std::vector<uint8_t> ReadAll(ArchiveEntryStream& stream, size_t piece = 777) {
        std::vector<uint8_t> content;
        std::vector<uint8_t> buffer(piece);
        for (size_t count; (count = stream.Read(buffer.data(), buffer.size())) > 0;)
            content.insert(content.end(), buffer.begin(), buffer.begin() + static_cast<long>(count));
        return content;
    }

    std::string OpenRaw(std::vector<RawEntry> entries) {
        WriteWholeFile(Path("raw"), BuildRawArchive(std::move(entries)));
        return Path("raw");
    }

    testing_support::TempRoot m_root;
    FileArchiveReader m_reader;
};

struct RoundTripCase {
    const char* label;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    mkarc::StoreMode mode;
};

TEST_F(ArchiveTest, PackedArchivesReadBackByteExact) {
    // This name sits at the reader's limit; the damage tests show a 260-byte name refused.
    const std::string longName = std::string(255, 'n') + ".bin";  // the longest name, 259 bytes
    const std::vector<RoundTripCase> cases = {
        {"empty", {}, mkarc::StoreMode::Smallest},
        {"one entry", {{"version.txt", TextBytes("Tovra update 3.02")}}, mkarc::StoreMode::Smallest},
        {"empty file", {{"zero", {}}}, mkarc::StoreMode::Smallest},
        {"nested folders, compressed and stored",
         {{"pub\\Tovra\\updates\\notes.txt", TextLikeBytes(300000)},
          {"pub\\Tovra\\fw.bin", RandomBytes(70000, 1)},
          {"www\\index.htm", TextBytes("<html>[HTTPSrvVersion]</html>")}},
         mkarc::StoreMode::Smallest},
        {"all stored", {{"a\\b.txt", TextLikeBytes(5000)}, {"c.txt", TextLikeBytes(10)}}, mkarc::StoreMode::Stored},
        {"deflated though larger", {{"noise", RandomBytes(41, 2)}}, mkarc::StoreMode::Deflated},
        {"longest name", {{longName, TextBytes("x")}}, mkarc::StoreMode::Smallest},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case reopens the same reader, and Open closes the previous archive first.
        ASSERT_TRUE(m_reader.Open(Pack(c.files, c.mode))) << m_reader.OpenError();
        ASSERT_EQ(m_reader.Files().size(), c.files.size());
        for (size_t i = 0; i < c.files.size(); ++i) {
            const ArchiveNode* node = m_reader.Find(c.files[i].first);
            ASSERT_NE(node, nullptr) << c.files[i].first;
            // Files lists file entries in the order they were packed, so index i matches the
            // case's file i.
            EXPECT_EQ(m_reader.Files()[i], node);
            auto stream = m_reader.OpenEntry(*node);
            EXPECT_EQ(ReadAll(*stream), c.files[i].second);
            EXPECT_FALSE(stream->Failed());
            const std::string extracted = Path("out" + std::to_string(i));
            std::string why;
            // Each file also goes through Copy, so extraction is checked as well as streaming.
            ASSERT_TRUE(m_reader.Copy(c.files[i].first, extracted, &why)) << why;
            EXPECT_EQ(ReadWholeFile(extracted), c.files[i].second);
        }
    }
}

TEST_F(ArchiveTest, WriterPicksTheSmallerFormAndReaderHonoursIt) {
    // Text-like content compresses far below a quarter of its size while random bytes do not.
    // Smallest therefore stores the first deflated and the second as is.
    ASSERT_TRUE(m_reader.Open(Pack({{"text", TextLikeBytes(100000)}, {"noise", RandomBytes(100000, 3)}})));
    const EntryFixed& text = m_reader.Find("text")->Entry();
    const EntryFixed& noise = m_reader.Find("noise")->Entry();
    EXPECT_TRUE(text.IsCompressed());
    EXPECT_LT(text.storedSize, text.size / 4);
    EXPECT_FALSE(noise.IsCompressed());
    EXPECT_EQ(noise.storedSize, noise.size);
}

TEST_F(ArchiveTest, CompressedStreamLongerThanItsContentReadsAsTheContent) {
    const std::vector<uint8_t> content = RandomBytes(41, 4);
    // Deflated forces compression even though 41 random bytes grow under zlib. The 5-byte pieces
    // make the stream hand the content out a few bytes at a time.
    ASSERT_TRUE(m_reader.Open(Pack({{"small", content}}, mkarc::StoreMode::Deflated)));
    const EntryFixed& entry = m_reader.Find("small")->Entry();
    EXPECT_GT(entry.storedSize, entry.size);
    EXPECT_EQ(ReadAll(*m_reader.OpenEntry(*m_reader.Find("small")), 5), content);
}

TEST_F(ArchiveTest, StoredEntryEndsAtItsStoredSizeAndStreamsInterleave) {
    const std::vector<uint8_t> first = RandomBytes(10000, 5), second = RandomBytes(9000, 6);
    ASSERT_TRUE(m_reader.Open(Pack({{"first", first}, {"second", second}}, mkarc::StoreMode::Stored)));
    auto a = m_reader.OpenEntry(*m_reader.Find("first"));
    auto b = m_reader.OpenEntry(*m_reader.Find("second"));
    std::vector<uint8_t> readA, readB;
    uint8_t buffer[1000];
    // Reads alternate between two streams over the same file, so each stream must keep its own
    // position. The loop ends once both return 0.
    for (bool more = true; more;) {
        const size_t countA = a->Read(buffer, sizeof buffer);
        readA.insert(readA.end(), buffer, buffer + countA);
        const size_t countB = b->Read(buffer, sizeof buffer);
        readB.insert(readB.end(), buffer, buffer + countB);
        more = countA + countB > 0;
    }
    EXPECT_EQ(readA, first);
    EXPECT_EQ(readB, second);
}

TEST_F(ArchiveTest, ThreadsReadTheSharedFileWithoutDisturbingEachOther) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (int i = 0; i < 4; ++i)
        files.push_back({"f" + std::to_string(i), RandomBytes(200000, 10 + i)});
    ASSERT_TRUE(m_reader.Open(Pack(files, mkarc::StoreMode::Stored)));
    std::vector<std::vector<uint8_t>> results(files.size());
    std::vector<std::thread> threads;
    // Four threads each read a 200000-byte entry in 97-byte pieces, so their seeks and reads on
    // the shared file interleave heavily.
    for (size_t i = 0; i < files.size(); ++i)
        threads.emplace_back([&, i] { results[i] = ReadAll(*m_reader.OpenEntry(*m_reader.Find(files[i].first)), 97); });
    for (auto& thread : threads)
        thread.join();
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(results[i], files[i].second) << i;
}

TEST_F(ArchiveTest, DirectoriesFollowFirstAppearanceAndCompareWithoutCase) {
    // "a" and "A" name one directory, so the root holds "a" and "z.txt", and "a" holds "b.txt"
    // then "c.txt". The directory keeps the spelling it first appeared with.
    ASSERT_TRUE(
        m_reader.Open(Pack({{"a\\b.txt", TextBytes("b")}, {"z.txt", TextBytes("z")}, {"A\\c.txt", TextBytes("c")}})));
    ASSERT_EQ(m_reader.Root().Children().size(), 2u);
    const ArchiveNode& a = *m_reader.Root().Children()[0];
    EXPECT_EQ(a.Name(), "a");
    EXPECT_TRUE(a.IsDirectory());
    ASSERT_EQ(a.Children().size(), 2u);
    EXPECT_EQ(a.Children()[1]->FullPath(), "\\a\\c.txt");
    // Lookup ignores case in every component of the path.
    EXPECT_EQ(m_reader.Find("\\A\\B.TXT"), a.Children()[0].get());
}

TEST_F(ArchiveTest, ViewWalksPathsAsAClientSeesThem) {
    ASSERT_TRUE(
        m_reader.Open(Pack({{"pub\\Tovra\\updates\\fw.bin", TextBytes("fw")}, {"readme.txt", TextBytes("r")}})));
    ArchiveView view(m_reader);
    EXPECT_EQ(view.CurrentDir(), "/");
    // ".." at the root fails, so "../.." cannot climb out of the archive.
    EXPECT_FALSE(view.ChangeDir("../.."));
    EXPECT_FALSE(view.ChangeDir("readme.txt"));
    // Case is ignored on the way in, while CurrentDir shows the stored spelling.
    ASSERT_TRUE(view.ChangeDir("pub/tovra/UPDATES"));
    EXPECT_EQ(view.CurrentDir(), "/pub/Tovra/updates");
    EXPECT_TRUE(view.ChangeDir(""));
    EXPECT_EQ(view.CurrentDir(), "/pub/Tovra/updates");
    ArchiveFileInfo info;
    ASSERT_TRUE(view.GetFileInfo(0, info));
    EXPECT_EQ(info.name, "fw.bin");
    EXPECT_EQ(info.size, 2u);
    EXPECT_FALSE(view.GetFileInfo(1, info));
    EXPECT_NE(view.OpenFile("/readme.txt"), nullptr);
    // Three ".." components from /pub/Tovra/updates reach exactly the root, where readme.txt is
    // found.
    EXPECT_NE(view.OpenFile("../../../readme.txt"), nullptr);
    // ".." names a directory, which OpenFile refuses.
    EXPECT_EQ(view.OpenFile(".."), nullptr);
    ASSERT_TRUE(view.ChangeDir(".."));
    EXPECT_EQ(view.CurrentDir(), "/pub/Tovra");
    ASSERT_TRUE(view.ChangeDir("/"));
    EXPECT_EQ(view.CurrentDir(), "/");
}

TEST_F(ArchiveTest, ExtractionGivesTheEntryItsTimesAndAttributes) {
    const std::string source = Path("locked");
    WriteWholeFile(source, TextLikeBytes(20000));
    // Setting fractional seconds on the source checks that nanoseconds survive packing and
    // extraction.
    ASSERT_TRUE(platform::SetFileTimes(source, {1300000000, 250000000}, {1300000000, 250000000}));
    // Removing every write bit makes the writer record the read-only attribute, which the check
    // below expects.
    fs::permissions(source, fs::perms::owner_read | fs::perms::group_read);
    std::string why;
    WriteWholeFile(Path("stub"), TextBytes("stub"));
    ASSERT_TRUE(mkarc::WriteArchive(Path("packed"), Path("stub"), {{"locked", source}}, why)) << why;
    ASSERT_TRUE(m_reader.Open(Path("packed")));
    const EntryFixed& entry = m_reader.Find("locked")->Entry();
    // The compressed bit is present as well, because the text-like content compresses.
    EXPECT_EQ(entry.attributes, kAttributeArchive | kAttributeReadOnly | kAttributeCompressed);
    const std::string extracted = Path("extracted");
    ASSERT_TRUE(m_reader.Copy("\\locked", extracted, &why)) << why;
    struct stat status {};
    ASSERT_EQ(stat(extracted.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1300000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 250000000);
    // Extraction removed all write bits, as the read-only attribute asks.
    EXPECT_EQ(status.st_mode & 0222, 0u);
    EXPECT_FALSE(m_reader.Copy("missing", Path("x"), &why));
    EXPECT_FALSE(m_reader.Copy("\\", Path("x"), &why));
    // Neither failing Copy got as far as creating a temporary file, so nothing named "x" exists.
    EXPECT_FALSE(fs::exists(Path("x")));
}

// The names of files in the test folder other than those given.
std::vector<std::string> OtherFiles(const fs::path& folder, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    // Only the folder's top level is listed.
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            others.push_back(name);
    }
    return others;
}

TEST_F(ArchiveTest, DamagedEntryIsNeverPassedOnAsGood) {
    const std::vector<uint8_t> content = TextLikeBytes(50000);
    std::vector<uint8_t> stream = Deflate(content);
    // This is a well-formed compressed entry; each copy below spoils one thing the reader must
    // notice.
    RawEntry entry{"notes.txt", stream, {}};
    entry.fixed.attributes = kAttributeArchive | kAttributeCompressed;
    entry.fixed.size = static_cast<uint32_t>(content.size());
    entry.fixed.storedSize = static_cast<uint32_t>(stream.size());
    RawEntry checksum = entry, data = entry, truncated = entry, longer = entry, shorter = entry;
    checksum.name = "checksum";
    // Inflating still produces the content, so only the final checksum comparison can catch this
    // one.
    checksum.stream[checksum.stream.size() - 2] ^= 0x40;  // inside the Adler-32 trailer
    data.name = "data";
    data.stream[data.stream.size() / 2] ^= 0x10;
    truncated.name = "truncated";
    // Halving storedSize cuts the stream off before its end.
    truncated.fixed.storedSize /= 2;
    longer.name = "longer";
    longer.fixed.size -= 10;  // the content runs past its size
    shorter.name = "shorter";
    shorter.fixed.size += 10;
    RawEntry storedMismatch{"stored", TextBytes("0123456789"), {0, 0, 0, kAttributeArchive, 8, 10, 0}};
    ASSERT_TRUE(m_reader.Open(OpenRaw({entry, checksum, data, truncated, longer, shorter, storedMismatch})))
        << m_reader.OpenError();
    // The intact entry still extracts, so damaged neighbours do not spoil the archive as a whole.
    EXPECT_TRUE(m_reader.Copy("notes.txt", Path("good")));
    EXPECT_EQ(ReadWholeFile(Path("good")), content);
    for (const char* name : {"checksum", "data", "truncated", "longer", "shorter", "stored"}) {
        SCOPED_TRACE(name);
        // Damage in compressed data may show only at the end, so the stream is read out before
        // Failed is asked.
        auto stream = m_reader.OpenEntry(*m_reader.Find(name));
        (void)ReadAll(*stream);
        EXPECT_TRUE(stream->Failed());
        std::string why;
        EXPECT_FALSE(m_reader.Copy(name, Path(std::string("out-") + name), &why));
        EXPECT_NE(why.find("damaged"), std::string::npos) << why;
    }
    // Only the raw archive and the good extraction remain. No failed Copy left an output file or a
    // temporary one.
    EXPECT_EQ(OtherFiles(m_root.Path(), {"raw", "good"}), std::vector<std::string>{});
}

struct DamageCase {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
};

TEST_F(ArchiveTest, DamagedArchivesAreRefusedWithAReason) {
    RawEntry good{"fw.bin", TextBytes("firmware"), {}};
    good.fixed.attributes = kAttributeArchive;
    good.fixed.size = good.fixed.storedSize = 8;
    // This minimal valid archive is damaged in one way by each case below.
    const std::vector<uint8_t> valid = BuildRawArchive({good});
    auto rewriteTrailer = [](std::vector<uint8_t>& file, uint32_t directoryOffset, uint32_t count) {
        ArchiveTrailer::Encode(directoryOffset, count, file.data() + file.size() - kTrailerSize);
    };
    const uint32_t directoryOffset = ReadLittle32(valid.data() + valid.size() - 12);
    // The single entry's fixed part starts after its 2-byte name length and its name.
    const size_t fixedAt = directoryOffset + 2 + good.name.size();
    const std::vector<DamageCase> cases = {
        {"a program without an archive", [](auto& f) { f = TextBytes("just a program, long enough"); }, "no archive"},
        {"shorter than a trailer", [](auto& f) { f.resize(9); }, "shorter than a trailer"},
        {"bad checksum", [](auto& f) { f[f.size() - 1] ^= 1; }, "checksum"},
        {"directory past the end", [&](auto& f) { rewriteTrailer(f, static_cast<uint32_t>(f.size()), 1); },
         "directory lies outside"},
        {"huge count", [&](auto& f) { rewriteTrailer(f, directoryOffset, 0xFFFFFFFF); }, "cannot fit"},
        {"truncated directory",
         [&](auto& f) { f.erase(f.begin() + static_cast<long>(fixedAt) + 20, f.end() - kTrailerSize); }, "cannot fit"},
        {"entry cut short by a second count",
         [&](auto& f) {
             // Room for a second minimal entry, but its name length runs past the directory.
             std::vector<uint8_t> extra(kMinEntrySize, 0);
             // A 200-byte name cannot fit in the room left for one more minimal entry.
             WriteLittle16(200, extra.data());
             f.insert(f.end() - kTrailerSize, extra.begin(), extra.end());
             rewriteTrailer(f, directoryOffset, 2);
         },
         "cut short"},
        {"data outside the file", [&](auto& f) { WriteLittle32(0x7FFFFFF0, f.data() + fixedAt + 36); },
         "outside the file"},
        {"stored size past the directory", [&](auto& f) { WriteLittle32(directoryOffset, f.data() + fixedAt + 32); },
         "outside the file"},
        {"name longer than 259", [&](auto& f) { WriteLittle16(260, f.data() + directoryOffset); }, "260 bytes"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> file = valid;
        c.damage(file);
        WriteWholeFile(Path("damaged"), file);
        // Each failing Open must also leave the tree empty, so nothing of a damaged archive can be
        // used.
        EXPECT_FALSE(m_reader.Open(Path("damaged")));
        EXPECT_NE(m_reader.OpenError().find(c.message), std::string::npos) << m_reader.OpenError();
        EXPECT_TRUE(m_reader.Files().empty());
        EXPECT_TRUE(m_reader.Root().Children().empty());
    }
    // A missing file fails at fopen, and the reason includes the system's message.
    EXPECT_FALSE(m_reader.Open(Path("missing")));
    EXPECT_NE(m_reader.OpenError().find("cannot open"), std::string::npos);
}

TEST_F(ArchiveTest, HostileOrClashingNamesAreRefusedWhenOpened) {
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{"..\\..\\etc\\passwd"}, "\"..\""},
        {{"ok\\..\\x"}, "\"..\""},
        {{"C:\\Windows\\x.dll"}, "drive"},
        {{"/etc/passwd"}, "forbidden character"},
        {{"a\\\\b"}, "empty path component"},
        {{"bell\a"}, "forbidden character"},
        {{""}, "cannot fit"},  // an entry without a name is shorter than any entry
        {{"x.txt", "X.TXT"}, "appears twice"},
        {{"a", "a\\b"}, "is a file and a directory"},
    };
    for (const auto& [names, message] : cases) {
        SCOPED_TRACE(names.front());
        std::vector<RawEntry> entries;
        // Every entry holds one byte stored as is, so only its name can be at fault.
        for (const std::string& name : names)
            entries.push_back({name, TextBytes("x"), {0, 0, 0, kAttributeArchive, 1, 1, 0}});
        // These names are refused at Open, before any entry could be extracted.
        EXPECT_FALSE(m_reader.Open(OpenRaw(entries)));
        EXPECT_NE(m_reader.OpenError().find(message), std::string::npos) << m_reader.OpenError();
    }
    // A single leading '\' is accepted, and the entry lands directly under the root.
    RawEntry rooted{"\\root.txt", TextBytes("r"), {0, 0, 0, kAttributeArchive, 1, 1, 0}};
    ASSERT_TRUE(m_reader.Open(OpenRaw({rooted})));
    EXPECT_NE(m_reader.Find("root.txt"), nullptr);
}

}  // namespace
}  // namespace archive

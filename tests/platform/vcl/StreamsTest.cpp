// File streams over the os layer's share modes, the buffered file stream against a memory
// stream doing the same operations, and the memory stream's own rules.
#include "platform/vcl/Streams.h"
#include "tests/tools/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace vcl;
using vesktest::ReadFile;
using vesktest::WriteFile;
namespace fs = std::filesystem;

namespace {

// The test framework builds a new fixture for each test, so each gets its own temporary directory
// and files from one test cannot affect another.
class VclStreamsTest : public ::testing::Test {
protected:
  // A fatal failure here keeps the test body from running without a directory.
  void SetUp() override { ASSERT_TRUE(FDir.Ok()); }

  std::string Path(const std::string& name) const { return FDir / name; }

  vesktest::TempDir FDir;
};

std::string Message(const std::exception& e) {
  return e.what();
}

} // namespace

TEST_F(VclStreamsTest, OpenModesShareAsTheClassLibraryMapsThem) {
  // Both sides must agree: the first stream's share mode has to permit the second's access, and
  // the second's share mode has to permit the access the first already holds. In the third row the
  // second stream only reads, yet it fails because it denies writing and the first can write.
  // Compat mode, and fmCreate without a share mode, shut others out as exclusive does.
  struct Case {
    uint16_t first, second;
    bool secondOpens;
  } cases[] = {
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenRead | fmShareDenyNone, fmOpenWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareDenyRead, false},
      {fmOpenWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {fmCreate, fmOpenRead | fmShareDenyNone, false},
      {fmCreate | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
  };
  const std::string path = Path("shared.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
    // Written afresh for each row, since the rows with fmCreate empty the file.
    WriteFile(path, "abc");
    // Stays open while the second open is tried and closes at the end of the pass, so no lock
    // reaches the next row.
    TFileStream first(path, c.first);
    if (c.secondOpens) {
      EXPECT_NO_THROW(TFileStream(path, c.second));
    } else {
      try {
        TFileStream second(path, c.second);
        ADD_FAILURE() << "second open succeeded";
      } catch (const EFOpenError& e) {
        EXPECT_EQ(Message(e), "Cannot open file \"" + path +
                                  "\". The process cannot access the file because it is being "
                                  "used by another process.");
      }
    }
  }
}

TEST_F(VclStreamsTest, OpenAndCreateFailuresCarryTheNameAndTheReason) {
  const std::string missing = Path("missing.bin");
  try {
    TFileStream s(missing, fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(Message(e), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  // Creating makes the file but not its folder, and the failure has its own exception type,
  // distinct from that of a failed open.
  const std::string noFolder = Path("nofolder/new.bin");
  try {
    TFileStream s(noFolder, fmCreate);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(Message(e), "Cannot create file \"" + noFolder + "\". No such file or directory");
  }
}

TEST_F(VclStreamsTest, CreateEmptiesAnExistingFileAndAccessIsEnforced) {
  const std::string path = Path("f.bin");
  WriteFile(path, "old contents");
  {
    // The inner block closes the stream before the file is read back and opened again.
    TFileStream s(path, fmCreate);
    EXPECT_EQ(s.Size(), 0);
    s.WriteBuffer("new", 3);
  }
  EXPECT_EQ(ReadFile(path), "new");
  TFileStream ro(path, fmOpenRead | fmShareDenyNone);
  // Write reports a refused write as a count of 0; WriteBuffer turns the same shortfall into an
  // exception.
  EXPECT_EQ(ro.Write("x", 1), 0);
  EXPECT_THROW(ro.WriteBuffer("x", 1), EWriteError);
  EXPECT_THROW(ro.SetSize(1), EOSError);
  char buf[8];
  EXPECT_THROW(ro.ReadBuffer(buf, 4), EReadError); // only 3 bytes there
  EXPECT_EQ(ReadFile(path), "new");
}

// The buffered stream must be indistinguishable from direct access: the same operations on it
// and on a memory stream give the same results and leave the same bytes, whatever the buffer
// boundaries.
TEST_F(VclStreamsTest, BufferedFileStreamBehavesLikeDirectAccess) {
  for (int64_t bufferSize : {1, 7, 64, 4096}) {
    SCOPED_TRACE(bufferSize);
    const std::string path = Path("buffered.bin");
    // Seeding with the buffer size makes the sequence the same on each run, so a failure can be
    // repeated.
    std::mt19937 rng(static_cast<unsigned>(bufferSize));
    TMemoryStream model;
    {
      TBufferedFileStream file(path, fmCreate, bufferSize);
      for (int op = 0; op < 3000; ++op) {
        const int kind = static_cast<int>(rng() % 5);
        // Lengths run from 0 to three buffers plus one byte. With a buffer of 7 that is 0 to 22,
        // which covers empty transfers, ones that fit, and ones that cross several boundaries.
        const int64_t len = rng() % (bufferSize * 3 + 2);
        if (kind <= 1) {
          std::vector<char> bytes(static_cast<size_t>(len));
          for (char& b : bytes)
            b = static_cast<char>(rng());
          ASSERT_EQ(file.Write(bytes.data(), len), model.Write(bytes.data(), len));
        } else if (kind == 2) {
          // The spare byte keeps the vectors from being empty when len is 0. Both start as zeros,
          // so after a short read the untouched tails compare equal and a stray write past the
          // count shows up.
          std::vector<char> a(static_cast<size_t>(len) + 1), b(static_cast<size_t>(len) + 1);
          ASSERT_EQ(file.Read(a.data(), len), model.Read(b.data(), len));
          ASSERT_EQ(a, b);
        } else if (kind == 3) {
          const int64_t size = model.Size();
          const int64_t to = size ? static_cast<int64_t>(rng() % (size + 1)) : 0;
          const TSeekOrigin origin = static_cast<TSeekOrigin>(rng() % 3);
          // The same target is expressed from whichever origin was drawn. With size 10, position 7
          // and target 4, the offset is 4 from the start, -6 from the end or -3 from the current
          // position.
          const int64_t offset = origin == soBeginning ? to
                                 : origin == soEnd     ? to - size
                                                       : to - model.Position();
          ASSERT_EQ(file.Seek(offset, origin), model.Seek(offset, origin));
        } else {
          // Both must already count bytes that are still waiting in the buffer.
          ASSERT_EQ(file.Size(), model.Size());
          ASSERT_EQ(file.Position(), model.Position());
        }
      }
      file.FlushBuffer();
    }
    // The length is passed explicitly because the random bytes may contain zeros, which would end
    // a C string early.
    const std::string expected(static_cast<const char*>(model.Memory()),
                               static_cast<size_t>(model.Size()));
    EXPECT_EQ(ReadFile(path), expected);
  }
}

TEST_F(VclStreamsTest, BufferedWriteFailureSurfacesAtFlush) {
  // On Linux this device accepts an open but fails writes as if the disk were full; systems
  // without it skip the test.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // With 1024 bytes of buffer, the 3-byte write fits and is held back, while the 4096-byte one
  // does not.
  TBufferedFileStream full("/dev/full", fmOpenWrite | fmShareDenyNone, 1024);
  EXPECT_EQ(full.Write("abc", 3), 3); // gathered, not yet written
  EXPECT_THROW(full.FlushBuffer(), EWriteError);
  // Writes larger than the buffer go straight through and report the shortfall at once.
  std::vector<char> big(4096, 'x');
  EXPECT_THROW(full.WriteBuffer(big.data(), 4096), EWriteError);
}

TEST_F(VclStreamsTest, MemoryStreamGrowsShrinksAndReadsBackGapsAsZeros) {
  TMemoryStream m;
  EXPECT_EQ(m.Memory(), nullptr);
  m.SetPosition(10);
  // Writing past the end extends the stream to 10 + 2 = 12 bytes, and the skipped ten must read as
  // zeros.
  m.WriteBuffer("xy", 2);
  ASSERT_EQ(m.Size(), 12);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 12), std::string(10, '\0') + "xy");
  m.SetSize(5);
  // Shrinking below the position, which was 12, pulls it back to the new end.
  EXPECT_EQ(m.Position(), 5);
  char c;
  EXPECT_EQ(m.Read(&c, 1), 0);
  // A negative position can be set, but a write there stores nothing and leaves the size alone.
  m.SetPosition(-1);
  EXPECT_EQ(m.Write("z", 1), 0);
  EXPECT_EQ(m.Size(), 5);
  // Many small appends keep every byte.
  m.Clear();
  for (int i = 0; i < 100000; ++i) {
    const char b = static_cast<char>(i);
    m.WriteBuffer(&b, 1);
  }
  ASSERT_EQ(m.Size(), 100000);
  const char* p = static_cast<const char*>(m.Memory());
  // Samples positions across the whole stream; the cast wraps the index just as it did when the
  // bytes were written.
  for (int i = 0; i < 100000; i += 9973)
    EXPECT_EQ(p[i], static_cast<char>(i));
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST_F(VclStreamsTest, MemoryStreamFilesAndCopies) {
  const std::string src = Path("src.bin"), dst = Path("dst.bin");
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7);
  WriteFile(src, bytes);

  TMemoryStream m;
  // Set before loading, while the stream is still empty, to show that LoadFromFile does not move
  // it.
  m.SetPosition(3);
  m.LoadFromFile(src);
  EXPECT_EQ(m.Size(), 200000);
  EXPECT_EQ(m.Position(), 3); // loading leaves the position
  m.SaveToFile(dst);
  // The saved file holds all the bytes although the position is 3, so saving does not start from
  // the position.
  EXPECT_EQ(ReadFile(dst), bytes);

  // The loaded file is not held open afterwards.
  EXPECT_NO_THROW(TFileStream(src, fmOpenReadWrite | fmShareExclusive));

  // Count 0 copies the whole source from its start, wherever it stood.
  TMemoryStream copy;
  m.SetPosition(150000);
  EXPECT_EQ(copy.CopyFrom(m, 0), 200000);
  EXPECT_EQ(std::string(static_cast<const char*>(copy.Memory()), 200000), bytes);
  // A count copies from the position; more than is left is a read error.
  TMemoryStream part;
  m.SetPosition(100);
  EXPECT_EQ(part.CopyFrom(m, 5), 5);
  EXPECT_EQ(std::string(static_cast<const char*>(part.Memory()), 5), bytes.substr(100, 5));
  // One byte is left and two are asked for.
  m.SetPosition(199999);
  EXPECT_THROW(part.CopyFrom(m, 2), EReadError);
}

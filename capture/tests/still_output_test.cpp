// Tests of the still's output: names, folders, clipboard, refusals and the recovery folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "capture/file_names.h"
#include "capture/still_files.h"
#include "capture/still_output.h"
#include "capture/tests/capture_fakes.h"
#include "capture/tests/still_test_pictures.h"
#include "platform/notice.h"
#include "platform/registry_file.h"
#include "settings/settings_store.h"
#include "settings/user_folders.h"
#include "testsupport/temp_dir.h"

namespace korvane::capture {
namespace {

namespace fs = std::filesystem;
using Entry = platform::RecordingNotice::Entry;
using Kind = OutputResult::Kind;

// --- the name rules --------------------------------------------------------------------------

TEST(FileNames, TheBmpNameReplacesOnlyTheLastComponentsExtension) {
    struct Case {
        const char* fixed;
        const char* bmp;
    };
    for (const Case c : {
             // Both kinds of separator end a folder, whatever the system. Only the last dot of the
             // last component counts: "photo.tar.jpg" keeps ".tar", and a path that ends in a
             // separator has an empty last component and becomes ".BMP".
             Case{"C:\\Korvane.JPG", "C:\\Korvane.BMP"},
             Case{"/home/op/Pictures/Korvane.JPG", "/home/op/Pictures/Korvane.BMP"},
             Case{"D:\\ids.v2\\photo", "D:\\ids.v2\\photo.BMP"},  // the folder keeps its "."
             Case{"/srv/ids.v2/photo", "/srv/ids.v2/photo.BMP"},
             Case{"/srv/ids/photo.tar.jpg", "/srv/ids/photo.tar.BMP"},
             Case{"photo", "photo.BMP"},
             Case{"/srv/ids/", "/srv/ids/.BMP"},
         }) {
        EXPECT_EQ(bmpNameFromFixedName(c.fixed), c.bmp) << c.fixed;
    }
}

TEST(FileNames, TypedNamesLoseTheirExtensionAndMustStayInTheFolder) {
    // The part after the last dot goes even when it was meant as part of the name: "Smith.John"
    // leaves "Smith".
    EXPECT_EQ(stripExtension("Smith.John"), "Smith");
    EXPECT_EQ(stripExtension("photo"), "photo");
    EXPECT_EQ(stripExtension("a.b.c"), "a.b");
    // Nothing is left of a bare extension, and an empty name is a problem of its own in the check
    // below.
    EXPECT_EQ(stripExtension(".JPG"), "");

    struct Case {
        const char* name;
        TypedNameProblem problem;
    };
    // The order of the checks shows where a name has two faults: "../escape" has both dots and a
    // separator and is reported as Separator. Two dots in a row are refused anywhere, as in
    // "a..b". DEL, 0x7F, lies above the printable characters and so needs a test apart from the
    // codes below 0x20.
    for (const Case c : {
             Case{"Smith", TypedNameProblem::None},
             Case{"Smith John 1987", TypedNameProblem::None},
             Case{"", TypedNameProblem::Empty},
             Case{"../escape", TypedNameProblem::Separator},
             Case{"sub/name", TypedNameProblem::Separator},
             Case{"..\\name", TypedNameProblem::Separator},
             Case{"..", TypedNameProblem::DotDot},
             Case{"a..b", TypedNameProblem::DotDot},
             Case{"tab\there", TypedNameProblem::Control},
             Case{"new\nline", TypedNameProblem::Control},
             Case{"del\x7f", TypedNameProblem::Control},
         }) {
        EXPECT_EQ(checkTypedName(c.name), c.problem) << c.name;
    }
}

// A file name holds 255 bytes, the extension included; UTF-8 letters count by their bytes.
TEST(FileNames, ANameFitsWhenItsBytesWithTheExtensionAreAtMost255) {
    // 125 letters of two bytes make 250 bytes. One "L" more gives 251, and with the four of ".JPG"
    // exactly 255; a further two-byte letter instead of the "L" gives 256. Counting letters would
    // let both through.
    std::string accented;
    for (int i = 0; i < 125; ++i) {
        accented += "\xC3\xA9";  // é
    }
    struct Case {
        std::string name;
        std::string_view extension;
        bool fits;
    };
    for (const Case& c : {
             Case{std::string(251, 'L'), ".JPG", true},
             Case{std::string(252, 'L'), ".JPG", false},
             Case{std::string(300, 'L'), ".BMP", false},
             Case{accented + "L", ".JPG", true},          // 125 two-byte letters: 251 bytes
             Case{accented + "\xC3\xA9", ".JPG", false},  // 126: 252 bytes
             Case{std::string(255, 'L'), "", true},
             Case{std::string(256, 'L'), "", false},
         }) {
        // The failure message gives the size and not the name, which may be 300 letters long.
        EXPECT_EQ(fitsInFileName(c.name, c.extension), c.fits)
            << c.name.size() << " bytes with " << c.extension;
    }
    EXPECT_EQ(extensionFor(kCaptureJpeg), ".JPG");
    EXPECT_EQ(extensionFor(kCaptureBmp), ".BMP");
    // A clipboard copy makes no file, so its extension is empty.
    EXPECT_EQ(extensionFor(kCaptureClipboard), "");
}

TEST(FileNames, FoldersAreTheSameWhateverTheirTrailingSeparators) {
    // Any number of trailing separators is ignored. "Pictures2" guards against a comparison that
    // only looks whether one path begins with the other.
    EXPECT_TRUE(sameFolder("/home/op/Pictures/", "/home/op/Pictures"));
    EXPECT_TRUE(sameFolder("/home/op/Pictures//", "/home/op/Pictures/"));
    EXPECT_FALSE(sameFolder("/home/op/Pictures/ids/", "/home/op/Pictures/"));
    EXPECT_FALSE(sameFolder("/home/op/Pictures2", "/home/op/Pictures"));
    // The root consists of nothing but its separator and has to stay, or it would become the empty
    // path.
    EXPECT_EQ(withoutTrailingSeparators("/"), "/");
    EXPECT_EQ(withoutTrailingSeparators("D:\\ids\\"), "D:\\ids");
}

TEST(FileNames, TheChosenPathIsCutAfterItsLastSeparatorAndWindowsDefaultsBecomePictures) {
    // The separator stays with the folder, so a file name can be appended directly. A path without
    // any separator names no folder and gives an empty string.
    EXPECT_EQ(folderOfChosenPath("D:\\ids\\QOR Default.JPG"), "D:\\ids\\");
    EXPECT_EQ(folderOfChosenPath("/home/op/ids/QOR Default.JPG"), "/home/op/ids/");
    EXPECT_EQ(folderOfChosenPath("nothing"), "");

    const auto defaults = settings::PlatformDefaults::forPicturesFolder("/home/op/Pictures");
    // The Windows defaults are recognised whatever their case, and the result takes the spelling
    // of the platform's default: "c:\korvane.jpg" becomes "Korvane.JPG". Other paths, such as
    // "/srv/ids/", pass unchanged.
    EXPECT_EQ(platformPath("C:\\Korvane.JPG", defaults), "/home/op/Pictures/Korvane.JPG");
    EXPECT_EQ(platformPath("c:\\korvane.jpg", defaults), "/home/op/Pictures/Korvane.JPG");
    EXPECT_EQ(platformPath("C:\\", defaults), "/home/op/Pictures/");
    EXPECT_EQ(platformPath("/srv/ids/", defaults), "/srv/ids/");
}

// --- OutputStill -----------------------------------------------------------------------------

// Answers the name dialog with the next scripted answer (nothing: Cancel).
class ScriptedNames final : public FileNameAsker {
  public:
    // The question is recorded before the answer is looked up, so a cancelled dialog counts in
    // `asked` too. Each answer is used once, from the front; when none is left, the dialog is
    // cancelled.
    std::optional<std::string> askFileName(int fileType, const std::string& folder) override {
        asked.push_back({fileType, folder});
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    struct Ask {
        int fileType;
        std::string folder;
    };
    std::vector<std::optional<std::string>> answers;
    std::vector<Ask> asked;
};

// Each test sets `settings`, and `names` where a name is typed, then calls output() and looks at
// the result, the files on disk and what the fakes recorded. The settings may be changed after
// `out` is built, because it reads this same record at each output.
class StillOutputTest : public ::testing::Test {
  protected:
    // `pictures` has to be set before useRecoveryFolder, which passes it to StillOutput as the
    // platform's default folder. The recovery folder is not made here, so a test can see whether
    // an output made it.
    void SetUp() override {
        dir = tmp.path();
        pictures = dir + "/Pictures/";
        fs::create_directories(pictures);
        settings.m_Path = pictures;
        settings.m_JpgFileName = pictures + "Korvane.JPG";
        // Tests that compare a saved JPEG byte for byte encode their expected picture with this
        // same factor, 10.
        settings.m_CompressionFactor = 10;
        still = testing::coordinateStill(624, 468);
        useRecoveryFolder(dir + "/recovered");
    }

    // The still is passed by reference and freed by the output. A test that puts out a second one
    // must fill `still` again first.
    OutputResult output() { return out->OutputStill(still); }

    // A file that is missing reads as no bytes, so a comparison with an encoded picture fails
    // instead of stopping the test.
    static std::vector<std::uint8_t> read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The files in `folder`, by name.
    static std::vector<std::string> filesIn(const std::string& folder) {
        // A missing folder gives the same empty list as an empty one; where the difference
        // matters, the tests ask fs::exists. The names are sorted because a directory is listed in
        // no fixed order.
        std::vector<std::string> names;
        if (fs::exists(folder)) {
            for (const auto& e : fs::directory_iterator(folder)) {
                names.push_back(e.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The entry expected for a plain message box. Comparing whole entries checks its caption as
    // well as its text.
    static Entry box(const std::string& text) {
        return {Entry::Kind::MessageBox, text, "Korvane", 0, 0};
    }

    testsupport::TempDir tmp{"korvane-output"};
    std::string dir;
    std::string pictures;
    settings::SettingsRecord settings;
    platform::RecordingNotice notice;
    testing::FullDiskWriter files;
    testing::RecordingClipboard clipboard;
    ScriptedNames names;
    StillImage still;
    // Declared after the settings and the fakes it works on, so it is destroyed before them.
    std::optional<StillOutput> out;
    // Builds a new StillOutput in place of the old one. What the old one remembered, such as
    // having told the operator about a folder or being set to close, is gone, and the fixed clock
    // has to be set again.
    void useRecoveryFolder(const std::string& folder) {
        out.emplace(settings, notice, files, clipboard, names,
                    settings::PlatformDefaults::forPicturesFolder(pictures), folder);
        out->setWallClock([] { return kMoment; });
    }
    // 2024-05-17 14:03:22 UTC; the tests that look at names made from it run in UTC.
    static constexpr std::time_t kMoment = 1715954602;
};

TEST_F(StillOutputTest, TheFixedNameGetsAJpegOrTheBmpNameAndTheStillIsFreed) {
    settings.m_SaveFileType = 0;
    settings.m_CaptureType = kCaptureJpeg;
    OutputResult r = output();
    EXPECT_EQ(r.kind, Kind::Saved);
    EXPECT_EQ(r.path, pictures + "Korvane.JPG");
    EXPECT_FALSE(still.hasImage());
    const std::vector<std::uint8_t> jpeg = read(pictures + "Korvane.JPG");
    ASSERT_GT(jpeg.size(), 4u);
    // FF D8 is the marker that begins a JPEG file.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);

    // The first output freed the still, so the BMP needs a new one.
    still = testing::coordinateStill(624, 468);
    settings.m_CaptureType = kCaptureBmp;
    r = output();
    // The setting still says Korvane.JPG: the BMP name is derived from it at the save.
    EXPECT_EQ(r.path, pictures + "Korvane.BMP");
    EXPECT_EQ(read(pictures + "Korvane.BMP"), encodeBmp(testing::coordinateStill(624, 468)));
    // The fixed name needs no dialog, a good save shows no box, and a file capture does not touch
    // the clipboard.
    EXPECT_TRUE(names.asked.empty());
    EXPECT_TRUE(notice.entries.empty());
    EXPECT_EQ(clipboard.copies, 0);
}

TEST_F(StillOutputTest, TheWindowsDefaultFixedNameSavesInThePicturesFolder) {
    useRecoveryFolder(dir + "/recovered");
    settings.m_SaveFileType = 0;
    // Two steps lead to the result: the Windows default becomes Korvane.JPG in the pictures
    // folder, and the BMP type then changes the extension.
    settings.m_JpgFileName = "C:\\Korvane.JPG";
    settings.m_CaptureType = kCaptureBmp;
    EXPECT_EQ(output().path, pictures + "Korvane.BMP");
    EXPECT_TRUE(fs::exists(pictures + "Korvane.BMP"));
}

TEST_F(StillOutputTest, ATypedNameIsSavedInThePathFolderWithTheTypesExtension) {
    settings.m_SaveFileType = 1;
    settings.m_CaptureType = kCaptureJpeg;
    // One answer for each output, in this order.
    names.answers = {std::string("Smith"), std::string("photo")};
    EXPECT_EQ(output().path, pictures + "Smith.JPG");
    // The name that is kept includes the extension, which the operator did not type.
    EXPECT_EQ(out->userFileName(), "Smith.JPG");
    still = testing::coordinateStill(10, 10);
    settings.m_CaptureType = kCaptureBmp;
    EXPECT_EQ(output().path, pictures + "photo.BMP");
    ASSERT_EQ(names.asked.size(), 2u);
    // The dialog is told the file type of the capture, 1 for JPEG and 2 for BMP, and the folder
    // the name will go into.
    EXPECT_EQ(names.asked[0].fileType, 1);
    EXPECT_EQ(names.asked[1].fileType, 2);
    EXPECT_EQ(names.asked[0].folder, pictures);
    EXPECT_EQ(filesIn(pictures), (std::vector<std::string>{"Smith.JPG", "photo.BMP"}));
}

// A stored folder that is not an absolute path of this system never puts a still into the
// working folder: the pictures folder is used, and the operator is told once.
TEST_F(StillOutputTest, AFolderOfAnotherSystemFallsBackToThePicturesFolderTellingOnce) {
    // Here "D:\ids\Smith.JPG" is a valid relative file name, so a mistake would write into the
    // working folder. With that folder set to `dir`, the list of its files at the end would show
    // such a file.
    const fs::path work = fs::current_path();
    fs::current_path(dir);
    for (const char* stored : {"D:\\ids\\", "ids/photos/", ""}) {
        SCOPED_TRACE(stored);
        notice.entries.clear();
        // The telling happens once for each StillOutput, so every stored folder needs a new one.
        useRecoveryFolder(dir + "/recovered");
        settings.m_SaveFileType = 1;
        settings.m_Path = stored;
        settings.m_CaptureType = kCaptureJpeg;
        // Two stills but one message: the second output goes to the same place without a word.
        for (const char* name : {"Smith", "Jones"}) {
            still = testing::coordinateStill(10, 10);
            names.answers = {std::string(name)};
            const OutputResult r = output();
            EXPECT_EQ(r.kind, Kind::Saved);
            EXPECT_EQ(r.path, pictures + name + ".JPG");
            // The dialog too is given the folder really used, not the stored one.
            EXPECT_EQ(names.asked.back().folder, pictures);
        }
        EXPECT_EQ(notice.entries,
                  (std::vector<Entry>{box(notThisSystemsFolderMessage(stored, pictures))}));
    }
    // The fixed name likewise.
    notice.entries.clear();
    settings.m_SaveFileType = 0;
    // For a fixed name the whole path is replaced, file name included: the still becomes
    // Korvane.JPG, not Fixed.JPG. `out` is the one that has already told about the folder in the
    // last round, so the message about the file does not depend on that.
    settings.m_JpgFileName = "D:\\ids\\Fixed.JPG";
    still = testing::coordinateStill(10, 10);
    EXPECT_EQ(output().path, pictures + "Korvane.JPG");
    EXPECT_EQ(notice.entries, (std::vector<Entry>{box(notThisSystemsFileMessage(
                                  "D:\\ids\\Fixed.JPG", pictures + "Korvane.JPG"))}));
    // Only the pictures folder is there: no stray file, no "ids" folder, and no recovery folder,
    // since every save succeeded.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"Pictures"}));
    // The working folder belongs to the whole process, so later tests would otherwise run in this
    // test's folder.
    fs::current_path(work);
}

// A folder stored without its trailing separator is a folder: the typed name goes inside it.
TEST_F(StillOutputTest, AFolderWithoutItsTrailingSeparatorIsJoinedAsAFolder) {
    fs::create_directories(dir + "/ids");
    settings.m_SaveFileType = 1;
    settings.m_Path = dir + "/ids";
    settings.m_CaptureType = kCaptureBmp;
    names.answers = {std::string("Smith")};
    // Plain joining of the two strings would give "idsSmith.BMP" beside the folder.
    EXPECT_EQ(output().path, dir + "/ids/Smith.BMP");
    EXPECT_EQ(names.asked.back().folder, dir + "/ids/");
    EXPECT_EQ(filesIn(dir + "/ids"), std::vector<std::string>{"Smith.BMP"});
    EXPECT_TRUE(notice.entries.empty());
}

TEST_F(StillOutputTest, CancelWritesNothingAndStillFreesTheStill) {
    settings.m_SaveFileType = 1;
    settings.m_CaptureType = kCaptureJpeg;
    // No answer is scripted, so the dialog returns nothing. Unlike a failed save, a cancel outside
    // closing keeps no copy: the writer is not even called.
    EXPECT_EQ(output().kind, Kind::Cancelled);
    EXPECT_FALSE(still.hasImage());
    EXPECT_TRUE(filesIn(pictures).empty());
    EXPECT_TRUE(files.attempts.empty());
    EXPECT_TRUE(notice.entries.empty());
}

TEST_F(StillOutputTest, ANameThatWouldLeaveTheFolderIsNeverWritten) {
    settings.m_SaveFileType = 1;
    settings.m_CaptureType = kCaptureJpeg;
    // Joined to the pictures folder this would name "escaped.JPG" one level up, in `dir`. The
    // output treats such an answer as a cancel, even if the dialog itself let it pass.
    names.answers = {std::string("../escaped")};
    EXPECT_EQ(output().kind, Kind::Cancelled);
    EXPECT_TRUE(files.attempts.empty());
    EXPECT_FALSE(fs::exists(dir + "/escaped.JPG"));
}

TEST_F(StillOutputTest, OtherCaptureTypesCopyToTheClipboard) {
    // Every value other than the JPEG and BMP types counts as the clipboard, including ones no
    // setting should hold, such as −1.
    for (int type : {0, 3, -1}) {
        still = testing::coordinateStill(5, 3, 3782, 4728);
        settings.m_CaptureType = type;
        EXPECT_EQ(output().kind, Kind::Clipboard) << type;
        EXPECT_FALSE(still.hasImage());
    }
    EXPECT_EQ(clipboard.copies, 3);
    EXPECT_EQ(clipboard.width, 5);
    EXPECT_EQ(clipboard.height, 3);
    EXPECT_EQ(clipboard.yPpm, 4728);
    // The default resolution of this still does not matter, since only the pixels are compared.
    const StillImage expected = testing::coordinateStill(5, 3);
    EXPECT_TRUE(std::equal(expected.bytes().begin(), expected.bytes().end(),
                           clipboard.pixels.begin(), clipboard.pixels.end()));
    // A copy that fails is not reported.
    clipboard.accepts = false;
    still = testing::coordinateStill(5, 3);
    output();
    EXPECT_TRUE(notice.entries.empty());
    EXPECT_FALSE(still.hasImage());
}

TEST_F(StillOutputTest, ACompressionFactorOutsideThePagesBoundsIsUsedAsItIs) {
    settings.m_SaveFileType = 0;
    settings.m_CaptureType = kCaptureJpeg;
    // The same seed is used throughout, so the files can differ only through the factor. Noise
    // compresses badly, which keeps the sizes well apart.
    still = testing::noiseStill(64, 64, 5);
    settings.m_CompressionFactor = 2;
    output();
    // Read at once, because the second save replaces the file under the same fixed name.
    const auto best = read(pictures + "Korvane.JPG");
    still = testing::noiseStill(64, 64, 5);
    settings.m_CompressionFactor = 256;
    output();
    const auto smallest = read(pictures + "Korvane.JPG");
    std::vector<std::uint8_t> q100, q1;
    const StillImage again = testing::noiseStill(64, 64, 5);
    // The output passes the factor on unchanged and the encoder limits it: 2 must give the bytes
    // of 4, and 256 those of 255. A larger factor means a smaller file.
    ASSERT_TRUE(encodeJpeg(again, 4, q100));
    ASSERT_TRUE(encodeJpeg(again, 255, q1));
    EXPECT_EQ(best, q100);    // 2 compresses as little as 4
    EXPECT_EQ(smallest, q1);  // 256 as much as 255
    EXPECT_LT(smallest.size(), best.size());
}

// The save fails: the fixed error message, then the still kept in the recovery folder and the
// path told.
TEST_F(StillOutputTest, ASaveIntoAMissingFolderKeepsTheStillAndSaysWhere) {
    // Neither this folder nor the two above it exist yet; the recovery has to make them all.
    const std::string recovery = dir + "/data/Korvane/recovered";
    useRecoveryFolder(recovery);
    settings.m_SaveFileType = 1;
    settings.m_Path = dir + "/vanished/";
    settings.m_CaptureType = kCaptureJpeg;
    names.answers = {std::string("Smith")};
    const OutputResult r = output();
    EXPECT_EQ(r.kind, Kind::Recovered);
    // path stays the place where the save was tried, and recoveredPath says where the still really
    // is. Callers must not take path for an existing file when the kind is Recovered.
    EXPECT_EQ(r.path, dir + "/vanished/Smith.JPG");
    EXPECT_EQ(r.recoveredPath, recovery + "/Smith.JPG");
    // A folder the operator chose is not made again when it has vanished.
    EXPECT_FALSE(fs::exists(dir + "/vanished"));
    // The order matters to the operator: first that the save failed, then where the still is.
    ASSERT_EQ(notice.entries.size(), 2u);
    EXPECT_EQ(notice.entries[0], box("Error in JPG file save"));
    EXPECT_EQ(notice.entries[1], box(recoveredMessage(recovery + "/Smith.JPG")));
    EXPECT_NE(notice.entries[1].text.find(recovery + "/Smith.JPG"), std::string::npos);
    // The kept file is the still as it would have been saved.
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(encodeJpeg(testing::coordinateStill(624, 468), 10, expected));
    EXPECT_EQ(read(recovery + "/Smith.JPG"), expected);
    EXPECT_FALSE(still.hasImage());
}

TEST_F(StillOutputTest, ASaveIntoAReadOnlyFolderKeepsTheStill) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders; the missing folder case covers it";
    }
    const std::string locked = dir + "/locked/";
    fs::create_directories(locked);
    // Without the write permission no file can be made in the folder, while reading and entering
    // still work.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    settings.m_SaveFileType = 0;
    settings.m_JpgFileName = locked + "Korvane.JPG";
    settings.m_CaptureType = kCaptureJpeg;
    const OutputResult r = output();
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(r.kind, Kind::Recovered);
    EXPECT_TRUE(fs::exists(dir + "/recovered/Korvane.JPG"));
    EXPECT_FALSE(fs::exists(locked + "Korvane.JPG"));
}

TEST_F(StillOutputTest, ASaveOntoAFullDiskKeepsTheStillUnderAFreeName) {
    const std::string recovery = dir + "/recovered";
    useRecoveryFolder(recovery);
    // The fake writer fails for this folder as a full disk would; other folders are written as
    // usual.
    files.fullFolders = {pictures};
    settings.m_SaveFileType = 0;
    settings.m_CaptureType = kCaptureBmp;
    // An earlier recovery already holds the name.
    fs::create_directories(recovery);
    std::ofstream(recovery + "/Korvane.BMP") << "older";
    const OutputResult r = output();
    EXPECT_EQ(r.kind, Kind::Recovered);
    EXPECT_NE(r.error.find("No space left on device"), std::string::npos) << r.error;
    // The number goes before the extension, so the file keeps its type. The first still has no
    // number, and counting starts at 2.
    EXPECT_EQ(r.recoveredPath, recovery + "/Korvane (2).BMP");
    EXPECT_EQ(read(recovery + "/Korvane (2).BMP"), encodeBmp(testing::coordinateStill(624, 468)));
    EXPECT_FALSE(fs::exists(pictures + "Korvane.BMP"));
    ASSERT_EQ(notice.entries.size(), 2u);
    EXPECT_EQ(notice.entries[0], box("Error in BMP file save"));
    EXPECT_EQ(notice.entries[1], box(recoveredMessage(recovery + "/Korvane (2).BMP")));
}

// The recovery folder and the stills kept in it are the user's alone, and a name is claimed by
// the write itself: a file that appears under it after any look (here: a writer that never sees
// a file there) is never replaced.
TEST_F(StillOutputTest, RecoveredStillsArePrivateAndNeverReplaceAFile) {
    // Passes each call on to a real fake except exists, which always answers no. A check before
    // the write is thus worthless here, and only the write itself can find the name taken.
    struct BlindWriter final : platform::FileWriter {
        bool writeFile(const std::string& path, std::span<const std::uint8_t> data,
                       std::string* error) override {
            return inner.writeFile(path, data, error);
        }
        // `taken` tells a name already in use from other failures. On it the caller goes on to the
        // next number; that is how "Korvane (2).JPG" comes about in this test.
        bool writeNewPrivateFile(const std::string& path, std::span<const std::uint8_t> data,
                                 bool& taken, std::string* error) override {
            return inner.writeNewPrivateFile(path, data, taken, error);
        }
        bool createFolders(const std::string& path, std::string* error) override {
            return inner.createFolders(path, error);
        }
        bool createPrivateFolder(const std::string& path, std::string* error) override {
            return inner.createPrivateFolder(path, error);
        }
        bool exists(const std::string&) override { return false; }
        testing::FullDiskWriter inner;
    } blind;
    blind.inner.fullFolders = {pictures};
    // With this mask new files would get 0644 and new folders 0755. The 0600 and 0700 expected
    // below must therefore come from the code and not from the mask of whoever runs the tests.
    const mode_t savedMask = ::umask(022);
    const std::string recovery = dir + "/recovered";
    // The fixture's `out` writes through `files`, so the blind writer needs a StillOutput of its
    // own.
    StillOutput output(settings, notice, blind, clipboard, names,
                       settings::PlatformDefaults::forPicturesFolder(pictures), recovery);
    fs::create_directories(recovery);
    // The folder exists already and is open to all readers, so the output has to tighten an old
    // folder as well as make new ones private.
    fs::permissions(recovery, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(recovery + "/Korvane.JPG") << "older";
    settings.m_SaveFileType = 0;
    settings.m_CaptureType = kCaptureJpeg;
    const OutputResult r = output.OutputStill(still);
    ::umask(savedMask);
    EXPECT_EQ(r.kind, Kind::Recovered);
    EXPECT_EQ(r.recoveredPath, recovery + "/Korvane (2).JPG");
    std::ifstream older(recovery + "/Korvane.JPG");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older");
    struct stat st {};
    ASSERT_EQ(::stat(recovery.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(r.recoveredPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The numbered name sorts first because a space comes before a dot.
    EXPECT_EQ(filesIn(recovery), (std::vector<std::string>{"Korvane (2).JPG", "Korvane.JPG"}));
}

TEST_F(StillOutputTest, WhenTheRecoveryFolderFailsTooTheOperatorIsToldTheStillIsLost) {
    const std::string recovery = dir + "/recovered";
    useRecoveryFolder(recovery);
    // Both places fail, so nothing is left to try and the kind must be Lost, not Recovered.
    files.fullFolders = {pictures, recovery};
    settings.m_SaveFileType = 0;
    settings.m_CaptureType = kCaptureJpeg;
    const OutputResult r = output();
    EXPECT_EQ(r.kind, Kind::Lost);
    ASSERT_EQ(notice.entries.size(), 2u);
    EXPECT_EQ(notice.entries[0], box("Error in JPG file save"));
    EXPECT_NE(notice.entries[1].text.find("It is lost"), std::string::npos);
    EXPECT_TRUE(filesIn(recovery).empty());
}

// A name longer than a file name can be is refused by the file system in the chosen folder and
// again in the recovery folder: the still is kept under the name the station makes, numbered
// when an earlier still took it. A name of exactly 255 bytes is a name like any other.
TEST_F(StillOutputTest, ANameTooLongForTheFileSystemIsKeptUnderTheStationsName) {
    // The station's name holds the local time, so the zone is pinned for the fixed moment to read
    // 14-03-22.
    const testsupport::ScopedEnv utc("TZ", "UTC");
    const std::string recovery = dir + "/recovered";
    const std::string made = recovery + "/Korvane 2024-05-17 14-03-22";
    // Exactly one of expectSaved and expectKept is filled in each case, and the loop branches on
    // that.
    struct Case {
        int type;
        std::size_t length;       // of the typed name
        bool earlierStillKept;    // the station's name is taken already
        const char* fullDisk;     // nullptr, or the pictures folder fails as a full disk
        std::string expectSaved;  // saved under its own name here, or
        std::string expectKept;   // kept in the recovery folder here
    };
    const std::string l251(251, 'L');
    // With a four-byte extension 251 letters make 255 bytes and fit, while 252 make 256 and do
    // not. The last case fails for another reason, the full disk, so the still keeps its own long
    // name in the recovery folder; the station's name is only for names that cannot be written
    // there.
    const Case cases[] = {
        {kCaptureJpeg, 300, false, nullptr, "", made + ".JPG"},
        {kCaptureBmp, 300, true, nullptr, "", made + " (2).BMP"},
        {kCaptureJpeg, 252, false, nullptr, "", made + ".JPG"},
        {kCaptureJpeg, 251, false, nullptr, pictures + l251 + ".JPG", ""},
        {kCaptureBmp, 251, false, "full", "", recovery + "/" + l251 + ".BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.type == kCaptureJpeg ? " JPG" : " BMP"));
        // Each case starts with no recovery folder. A still kept by the case before would
        // otherwise take the station's name and bring in a number.
        fs::remove_all(recovery);
        for (const std::string& f : filesIn(pictures)) {
            fs::remove(pictures + f);
        }
        if (c.earlierStillKept) {
            fs::create_directories(recovery);
            std::ofstream(made + (c.type == kCaptureJpeg ? ".JPG" : ".BMP")) << "earlier";
        }
        files.fullFolders.clear();
        if (c.fullDisk != nullptr) {
            files.fullFolders = {pictures};
        }
        notice.entries.clear();
        still = testing::coordinateStill(624, 468);
        settings.m_SaveFileType = kSaveUserFileName;
        settings.m_CaptureType = c.type;
        names.answers = {std::string(c.length, 'L')};

        const OutputResult r = output();
        // The lambda uses EXPECT_TRUE since ASSERT_TRUE leaves with a plain return, which a
        // function with a result cannot do.
        const std::vector<std::uint8_t> expected = [&] {
            std::vector<std::uint8_t> bytes;
            if (c.type == kCaptureJpeg) {
                EXPECT_TRUE(encodeJpeg(testing::coordinateStill(624, 468), 10, bytes));
            } else {
                bytes = encodeBmp(testing::coordinateStill(624, 468));
            }
            return bytes;
        }();
        if (!c.expectSaved.empty()) {
            EXPECT_EQ(r.kind, Kind::Saved) << r.error;
            EXPECT_EQ(r.path, c.expectSaved);
            EXPECT_EQ(read(c.expectSaved), expected);
            EXPECT_TRUE(notice.entries.empty());
            // A save that succeeds must not even make the recovery folder.
            EXPECT_FALSE(fs::exists(recovery));
            continue;
        }
        EXPECT_EQ(r.kind, Kind::Recovered) << r.error;
        // The result still reports the full name asked for, although no such file can exist.
        EXPECT_EQ(r.path,
                  pictures + std::string(c.length, 'L') + std::string(extensionFor(c.type)));
        EXPECT_EQ(r.recoveredPath, c.expectKept);
        EXPECT_EQ(read(c.expectKept), expected);
        ASSERT_EQ(notice.entries.size(), 2u);
        EXPECT_EQ(notice.entries[0], box(c.type == kCaptureJpeg ? "Error in JPG file save"
                                                                : "Error in BMP file save"));
        EXPECT_EQ(notice.entries[1], box(recoveredMessage(c.expectKept)));
        // The failed save leaves nothing behind in the chosen folder, not even a temporary file.
        EXPECT_TRUE(filesIn(pictures).empty());
    }
}

// The fixed name comes from the settings file, where nothing bounds its length.
TEST_F(StillOutputTest, AFixedNameTooLongIsKeptUnderTheStationsNameAtTheLocalTime) {
    // In a TZ value the sign is what must be added to reach UTC, so −1 lies east of it. 14:03:22
    // UTC reads 15-03-22 here, which a name made from UTC would miss.
    const testsupport::ScopedEnv zone("TZ", "CET-1");  // an hour east of UTC, no summer time
    settings.m_SaveFileType = 0;
    settings.m_JpgFileName = pictures + std::string(400, 'F') + ".JPG";
    settings.m_CaptureType = kCaptureJpeg;
    const OutputResult r = output();
    EXPECT_EQ(r.kind, Kind::Recovered) << r.error;
    EXPECT_EQ(r.recoveredPath, dir + "/recovered/Korvane 2024-05-17 15-03-22.JPG");
    EXPECT_TRUE(fs::exists(r.recoveredPath));
    EXPECT_EQ(stationFileName(kMoment, ".BMP"), "Korvane 2024-05-17 15-03-22.BMP");
}

// The recovery folder refuses every write: both names are tried, and the operator is told the
// still is lost and why.
TEST_F(StillOutputTest, WhenNeitherNameCanBeKeptTheStillIsLostWithTheReason) {
    const std::string recovery = dir + "/recovered";
    files.fullFolders = {pictures, recovery};
    settings.m_SaveFileType = kSaveUserFileName;
    settings.m_CaptureType = kCaptureBmp;
    names.answers = {std::string("Smith")};
    const OutputResult r = output();
    EXPECT_EQ(r.kind, Kind::Lost);
    // The three tries are the chosen folder, the recovery folder under the typed name, and the
    // recovery folder under the station's name.
    ASSERT_EQ(files.attempts.size(), 3u);
    EXPECT_EQ(files.attempts[1], recovery + "/Smith.BMP");
    // rfind with position 0 looks only at the start of the string. The time after it is left open,
    // since this test pins no zone.
    EXPECT_EQ(files.attempts[2].rfind(recovery + "/Korvane ", 0), 0u) << files.attempts[2];
    ASSERT_EQ(notice.entries.size(), 2u);
    // The reason reaches the operator in the second box, with the news that the still is lost.
    EXPECT_NE(notice.entries[1].text.find("No space left on device"), std::string::npos)
        << notice.entries[1].text;
    EXPECT_TRUE(filesIn(recovery).empty());
}

// A still the station closes on is kept in the recovery folder without a box: under the fixed
// name for a file capture with the fixed name, else under the station's name, in the capture
// type's format (JPEG for the clipboard); nothing goes to the chosen folder or the clipboard.
TEST_F(StillOutputTest, AStillKeptAtTheCloseGoesToTheRecoveryFolderQuietly) {
    const testsupport::ScopedEnv utc("TZ", "UTC");
    struct Case {
        const char* what;
        int captureType;
        int saveFileType;
        const char* kept;
    };
    // The typed case gets the station's name because no dialog is opened at the close, so there is
    // no name to use.
    for (const Case& c : {
             Case{"clipboard", kCaptureClipboard, 0, "Korvane 2024-05-17 14-03-22.JPG"},
             Case{"fixed JPEG", kCaptureJpeg, 0, "Korvane.JPG"},
             Case{"fixed BMP", kCaptureBmp, 0, "Korvane.BMP"},
             Case{"typed JPEG", kCaptureJpeg, kSaveUserFileName, "Korvane 2024-05-17 14-03-22.JPG"},
         }) {
        SCOPED_TRACE(c.what);
        // A folder for each case: the clipboard and the typed JPEG share one station name, and in
        // a common folder the second would be numbered.
        const std::string recovery = dir + "/recovered-" + std::to_string(c.captureType) + "-" +
                                     std::to_string(c.saveFileType);
        useRecoveryFolder(recovery);
        settings.m_CaptureType = c.captureType;
        settings.m_SaveFileType = c.saveFileType;
        still = testing::coordinateStill(624, 468);
        const OutputResult r = out->keepForClose(still);
        EXPECT_EQ(r.kind, Kind::Recovered);
        EXPECT_EQ(r.recoveredPath, recovery + "/" + c.kept);
        EXPECT_FALSE(still.hasImage());
        const std::vector<std::uint8_t> bytes = read(r.recoveredPath);
        ASSERT_GT(bytes.size(), 2u);
        // A BMP file begins with the letter B and a JPEG with FF, so this checks the format itself
        // and not only the extension.
        EXPECT_EQ(bytes[0], c.captureType == kCaptureBmp ? 'B' : 0xFF);
        struct stat st {};
        ASSERT_EQ(::stat(r.recoveredPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Looked at after all four cases: none may have shown a box, asked for a name, or touched the
    // clipboard or the pictures folder.
    EXPECT_TRUE(notice.entries.empty());
    EXPECT_TRUE(names.asked.empty());
    EXPECT_EQ(clipboard.copies, 0);
    EXPECT_TRUE(filesIn(pictures).empty());

    // No recovery folder to be had: lost, with the reason, still without a box.
    files.fullFolders = {dir + "/full"};
    useRecoveryFolder(dir + "/full");
    still = testing::coordinateStill(624, 468);
    const OutputResult lost = out->keepForClose(still);
    EXPECT_EQ(lost.kind, Kind::Lost);
    EXPECT_FALSE(lost.error.empty());
    EXPECT_TRUE(notice.entries.empty());
}

// While the station closes, a name dialog that the close cancelled keeps the still.
TEST_F(StillOutputTest, ANameDialogCancelledByTheCloseKeepsTheStill) {
    const testsupport::ScopedEnv utc("TZ", "UTC");
    settings.m_CaptureType = kCaptureJpeg;
    settings.m_SaveFileType = kSaveUserFileName;
    // No answer is scripted, so the dialog reports a cancel just as in the plain cancel test. Only
    // this flag makes the output keep the still instead of dropping it.
    out->setClosing(true);
    const OutputResult r = output();
    EXPECT_EQ(r.kind, Kind::Recovered);
    EXPECT_EQ(r.recoveredPath, dir + "/recovered/Korvane 2024-05-17 14-03-22.JPG");
    // The dialog is still opened while closing; it is its empty answer that leads to the recovery
    // folder, under the station's name since none was typed.
    EXPECT_EQ(names.asked.size(), 1u);
    EXPECT_TRUE(filesIn(pictures).empty());
}

TEST_F(StillOutputTest, AnExistingFileIsReplacedWholeAndNoTemporaryFileStays) {
    settings.m_SaveFileType = 0;
    settings.m_CaptureType = kCaptureBmp;
    std::ofstream(pictures + "Korvane.BMP") << "the previous still";
    output();
    EXPECT_EQ(read(pictures + "Korvane.BMP"), encodeBmp(testing::coordinateStill(624, 468)));
    // A temporary file left beside the target would appear here as a second name.
    EXPECT_EQ(filesIn(pictures), std::vector<std::string>{"Korvane.BMP"});
}

// A fresh account: the settings take their defaults from the user's folders, and the first save
// goes into the pictures folder, which is made when it is missing. No other folder is made.
TEST(FreshAccount, TheFirstSaveGoesIntoThePicturesFolderMadeWhenMissing) {
    struct Case {
        const char* name;
        const char* userDirs;    // the user-dirs.dirs file, or nullptr for none
        const char* existing;    // a folder in the home folder before the save, or nullptr
        int saveFileType;        // fixed name (0) or typed name (1)
        const char* chosenPath;  // a "Path" the user chose in the home folder, or nullptr
        const char* savedAs;     // the file in the home folder, or nullptr: kept in recovery
        std::vector<const char*> absent;  // folders that must not have been made
    };
    // The save may make the last folder of the pictures path, but nothing above it: "Bilder" is
    // made, while "Media/Photos" with "Media" missing sends the still to recovery. A missing
    // folder the user chose is not made either.
    const Case cases[] = {
        {"no pictures folder", nullptr, nullptr, 0, nullptr, "Pictures/Korvane.JPG", {}},
        {"no pictures folder, typed name", nullptr, nullptr, 1, nullptr, "Pictures/Smith.JPG", {}},
        {"pictures folder there", nullptr, "Pictures", 0, nullptr, "Pictures/Korvane.JPG", {}},
        {"pictures folder from user-dirs",
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         nullptr,
         0,
         nullptr,
         "Bilder/Korvane.JPG",
         {"Pictures"}},
        {"pictures folder below a missing folder",
         "XDG_PICTURES_DIR=\"$HOME/Media/Photos\"\n",
         nullptr,
         1,
         nullptr,
         nullptr,
         {"Media", "Pictures"}},
        {"a chosen folder that is missing",
         nullptr,
         nullptr,
         1,
         "ids/",
         nullptr,
         {"ids", "Pictures"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::TempDir tmp("korvane-fresh");
        const std::string home = tmp.file("home");
        fs::create_directories(home);
        // The environment has to be set before the settings paths and defaults are asked for
        // below. With both XDG variables unset, the configuration is looked for in .config and the
        // data in .local/share of this home folder.
        const testsupport::ScopedEnv homeVar("HOME", home.c_str());
        const testsupport::ScopedEnv configVar("XDG_CONFIG_HOME", nullptr);
        const testsupport::ScopedEnv dataVar("XDG_DATA_HOME", nullptr);
        if (c.userDirs != nullptr) {
            fs::create_directories(home + "/.config");
            std::ofstream(home + "/.config/user-dirs.dirs") << c.userDirs;
        }
        if (c.existing != nullptr) {
            fs::create_directories(home + "/" + c.existing);
        }

        settings::SettingsRecord record;
        platform::FileRegistryKey key(platform::defaultRegistryFilePath());
        // The record is filled from the user's defaults. Unless a chosen path is set below, its
        // paths stay as loaded, so the place of the save shows what the defaults were.
        settings::LoadSettings(key, record, {1920, 1080}, settings::userPlatformDefaults());
        record.m_CaptureType = kCaptureJpeg;
        record.m_SaveFileType = c.saveFileType;
        if (c.chosenPath != nullptr) {
            record.m_Path = home + "/" + c.chosenPath;
        }
        platform::RecordingNotice notice;
        // The program's own writer, not the fake: the folders are really made or refused on disk.
        platform::AtomicFileWriter files;
        testing::RecordingClipboard clipboard;
        ScriptedNames names;
        // The answer stands ready in every case, but the fixed-name cases do not ask for it.
        names.answers = {std::string("Smith")};
        StillOutput out(record, notice, files, clipboard, names, settings::userPlatformDefaults(),
                        defaultRecoveryFolder());
        StillImage still = testing::coordinateStill(64, 48);
        const OutputResult r = out.OutputStill(still);

        if (c.savedAs != nullptr) {
            EXPECT_EQ(r.kind, Kind::Saved) << r.error;
            EXPECT_EQ(r.path, home + "/" + c.savedAs);
            EXPECT_TRUE(fs::is_regular_file(r.path));
            EXPECT_TRUE(notice.entries.empty());
            EXPECT_FALSE(fs::exists(home + "/.local/share/Korvane/recovered"));
        } else {
            EXPECT_EQ(r.kind, Kind::Recovered) << r.error;
            // Both cases that end here use the typed name, so the kept file is Smith.JPG.
            EXPECT_EQ(r.recoveredPath, home + "/.local/share/Korvane/recovered/Smith.JPG");
            EXPECT_TRUE(fs::is_regular_file(r.recoveredPath));
        }
        // Folders that must not appear are checked after either outcome, for instance "Pictures"
        // when user-dirs names "Bilder".
        for (const char* folder : c.absent) {
            EXPECT_FALSE(fs::exists(home + "/" + folder)) << folder;
        }
    }
}

TEST(RecoveryFolder, IsUnderTheUsersDataFolder) {
    // Without a value, or with a relative one, the data folder falls back to .local/share in the
    // home folder; only an absolute path is taken over.
    EXPECT_EQ(platform::dataFolder("/home/op", nullptr), "/home/op/.local/share");
    EXPECT_EQ(platform::dataFolder("/home/op", "relative"), "/home/op/.local/share");
    EXPECT_EQ(platform::dataFolder("/home/op", "/data"), "/data");
    // An absolute XDG_DATA_HOME replaces the home folder entirely, and the recovery folder is
    // appended to it.
    const testsupport::ScopedEnv data("XDG_DATA_HOME", "/var/lib/op-data");
    EXPECT_EQ(defaultRecoveryFolder(), "/var/lib/op-data/Korvane/recovered");
}

}  // namespace
}  // namespace korvane::capture

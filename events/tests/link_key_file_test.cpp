// link_key.txt: first-match reading, the first key word's length rule,
// stray words skipped one at a time and kept by rewrites, whole reads of
// large files and the cap, atomic owner-only rewrites that replace and drop
// a peer's records, existing files made owner-only, refused links, and no
// key digit in any log line.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "events/link_key_file.h"
#include "platform/common/common_test.h"
#include "platform/common/log_handler.h"

namespace {

// Keys as the file spells them: 32 upper-case hexadecimal digits, two for each of 16 octets. The
// second key is the first with its octets in reverse order, so a result taken from the wrong
// record cannot compare equal by chance.
constexpr const char* kKeyA = "00112233445566778899AABBCCDDEEFF";
constexpr const char* kKeyB = "FFEEDDCCBBAA99887766554433221100";
constexpr const char* kAddrA = "0A0B0C0D0E0F";  // octets 0A 0B 0C 0D 0E 0F
constexpr const char* kAddrB = "112233445566";
// The octet form of kAddrA, first octet first. StoreLinkKey and RemoveLinkKey take the octets and
// FindLinkKey takes the text, so the two constants must change together.
const uint8_t kAddressA[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// Gives each test a new folder of its own, so link_key.txt starts out missing and leftovers of a
// rewrite can be counted. The tests write a file with Write, call the store, remove or find
// function on path_, and then compare the raw text, the mode and the captured log.
class LinkKeyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/kv-link-key-XXXXXX";
        // A fatal failure in SetUp skips the test body, so no test runs without its folder.
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        path_ = folder_ + "/link_key.txt";
        log_ = LogHandlerInterface::GetInstance("link-key-test");
    }
    // The files are unlinked before the folder because rmdir removes only an empty one.
    void TearDown() override {
        // Both hooks are set through free functions and not through the fixture, so they are put
        // back here, where they are reached even when an ASSERT ended the test early. A cap of 0
        // means the default.
        events::test::SetLinkKeyRenameFails(false);
        events::test::SetLinkKeyFileCap(0);
        ::unlink(path_.c_str());
        ::unlink((folder_ + "/target.txt").c_str());
        ::rmdir(folder_.c_str());
    }

    // Binary mode keeps carriage returns and octets such as 0xFF as given. The stream is a
    // temporary that closes at the end of the statement, so the text is in the file when the call
    // returns. An existing file is truncated and keeps its mode.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    // A missing file reads as an empty string, the same as an empty one. A test that must tell
    // them apart asks access instead.
    std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Gives the permission bits alone, without the file type, and 0 when the file cannot be
    // examined.
    mode_t Mode() const {
        struct stat info {};
        return ::stat(path_.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
    }
    // Everything in the folder besides link_key.txt (no temporary file is left).
    int OtherFiles() const {
        int count = 0;
        if (DIR* dir = ::opendir(folder_.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                // Skips the folder's own two entries and the two names the tests create, so a
                // count above 0 means a rewrite left its temporary file behind.
                if (name != "." && name != ".." && name != "link_key.txt" && name != "target.txt") ++count;
            }
            ::closedir(dir);
        }
        return count;
    }

    std::string folder_;
    std::string path_;
    LogHandlerInterface* log_ = nullptr;
};

// One record as a rewrite lays it out: the key on a line, then the address on a line. The expected
// file texts are built from it, so a change of layout has to be made here too.
std::string Rec(const std::string& key, const std::string& address) { return key + "\n" + address + "\n"; }

TEST_F(LinkKeyFileTest, LookupTable) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // nullopt: no file
        const char* address;
        events::LinkKeyLookup status;
        const char* key;  // expected key text when found
        // True when the file exists but does not begin with a word of 32 characters. An empty file
        // counts, having no first word; a missing file does not.
        bool firstKeyUnusable;
    };
    // One digit short of and one digit over the 32 a key needs. In the 31-digit case a good record
    // for the wanted address follows, and it is still not found: a first word of the wrong length
    // rules out the whole file.
    const std::string key31 = std::string(kKeyA).substr(1);
    const std::string key33 = std::string(kKeyA) + "0";
    // In the malformed-record case the words are key B, address B, XYZ, address A, key A, address
    // A. Word 3 starts no record, nor does word 4, so the reader moves on one word at a time and
    // finds the record at word 5. The 32 letters G have a key's length but are no digits; as they
    // are not the first word, they cost only their own record.
    const Case cases[] = {
        {"missing", std::nullopt, kAddrA, events::LinkKeyLookup::kNoFile, nullptr, false},
        {"empty", std::string(""), kAddrA, events::LinkKeyLookup::kNotFound, nullptr, true},
        {"found", Rec(kKeyB, kAddrB) + Rec(kKeyA, kAddrA), kAddrA, events::LinkKeyLookup::kFound, kKeyA, false},
        {"first key 31", Rec(key31, kAddrB) + Rec(kKeyA, kAddrA), kAddrA, events::LinkKeyLookup::kNotFound, nullptr,
         true},
        {"first key 33", Rec(key33, kAddrA), kAddrA, events::LinkKeyLookup::kNotFound, nullptr, true},
        {"duplicate: first wins", Rec(kKeyA, kAddrA) + Rec(kKeyB, kAddrA), kAddrA, events::LinkKeyLookup::kFound, kKeyA,
         false},
        {"lower-case address", Rec(kKeyA, "0a0b0c0d0e0f"), kAddrA, events::LinkKeyLookup::kNotFound, nullptr, false},
        {"malformed later record skipped", Rec(kKeyB, kAddrB) + Rec("XYZ", kAddrA) + Rec(kKeyA, kAddrA), kAddrA,
         events::LinkKeyLookup::kFound, kKeyA, false},
        {"key of non-hex digits skipped", Rec(kKeyB, kAddrB) + Rec(std::string(32, 'G'), kAddrA), kAddrA,
         events::LinkKeyLookup::kNotFound, nullptr, false},
        {"CRLF and blank lines", std::string(kKeyA) + "\r\n\r\n" + kAddrA + "\r\n", kAddrA,
         events::LinkKeyLookup::kFound, kKeyA, false},
        {"key without address", std::string(kKeyA) + "\n", kAddrA, events::LinkKeyLookup::kNotFound, nullptr, false},
    };
    // The log is not cleared between these cases, so the check after the loop can match a line
    // written by any of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path_.c_str());
        // The file of the case before was just unlinked, so a case without text really finds no
        // file.
        if (c.file) Write(*c.file);
        const events::LinkKeyResult result = events::FindLinkKey(path_, c.address, log_);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.firstKeyUnusable, c.firstKeyUnusable);
        if (c.key != nullptr) {
            std::string text;
            // Turns the octets back into two upper-case digits each, to compare them with the text
            // that was in the file.
            for (uint8_t octet : result.key) text += fmt::format("{:02X}", octet);
            EXPECT_EQ(text, c.key);
        }
    }
    // The skipped word's line names its place, not its text.
    EXPECT_TRUE(common::test::HasLogLine(52, 8,
                                         "link_key.txt: word 3 skipped: it does not start a record of 32 hexadecimal "
                                         "digits and an address of 12 upper-case hexadecimal digits."));
}

TEST_F(LinkKeyFileTest, StoreCreatesAnOwnerOnlyFileAndReplacesThePeersRecords) {
    // The octets of kKeyA, and below those of kKeyB, so the written text can be compared with the
    // two constants.
    const uint8_t keyA[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const uint8_t keyB[16] = {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88,
                              0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
    ::umask(022);
    ASSERT_TRUE(events::StoreLinkKey(path_, kAddressA, keyA, log_));
    EXPECT_EQ(Read(), Rec(kKeyA, kAddrA));
    // Under the umask of 022 a file created with the usual 0666 would end up as 0644. Finding 0600
    // shows that the store sets the mode itself.
    EXPECT_EQ(Mode(), 0600u);

    // Another peer's record stays first; a re-pairing replaces A's record.
    Write(Rec(kKeyB, kAddrB) + Rec(kKeyA, kAddrA) + Rec("BAD", "WORDS"));
    ::chmod(path_.c_str(), 0644);
    ASSERT_TRUE(events::StoreLinkKey(path_, kAddressA, keyB, log_));
    // The order after a rewrite: records of other peers and stray words stay in their places, with
    // the words on one line each, and the new record goes last. Both records show kKeyB because
    // that is also the key just stored for A.
    EXPECT_EQ(Read(), Rec(kKeyB, kAddrB) + "BAD\nWORDS\n" + Rec(kKeyB, kAddrA));
    // The file was widened to 0644 before the store, so the old mode must not carry over to the
    // new file.
    EXPECT_EQ(Mode(), 0600u);
    EXPECT_TRUE(
        common::test::HasLogLine(52, 4, "link_key.txt: 2 word(s) that are not part of a record kept on rewriting."));

    // A remove drops A's records and keeps B's and the stray words.
    ASSERT_TRUE(events::RemoveLinkKey(path_, kAddressA, log_));
    EXPECT_EQ(Read(), Rec(kKeyB, kAddrB) + "BAD\nWORDS\n");
    EXPECT_EQ(OtherFiles(), 0);

    // A remove without a file creates none.
    ::unlink(path_.c_str());
    // Having nothing to remove counts as success.
    EXPECT_TRUE(events::RemoveLinkKey(path_, kAddressA, log_));
    EXPECT_NE(::access(path_.c_str(), F_OK), 0);

    // No key digits anywhere in the log.
    for (const common::test::LogLine& line : common::test::LogLines()) {
        // The first eight digits of each key are enough to catch a key logged whole or cut short.
        EXPECT_EQ(line.text.find("00112233"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("FFEEDDCC"), std::string::npos) << line.text;
    }
}

// Makes a valid key text from a number: zero-padded to 32 upper-case digits, so KeyOf(99) ends in
// 63. Different numbers give different keys, which lets a test tell records apart.
std::string KeyOf(int n) { return fmt::format("{:032X}", n); }
std::string AddressOf(int n) { return fmt::format("{:012X}", n); }
// Splits the address text into pairs of digits, the leading pair first, so 4 gives 00 00 00 00 00
// 04. The caller provides room for six octets.
void AddressOctets(int n, uint8_t* address) {
    const std::string text = AddressOf(n);
    for (int i = 0; i < 6; ++i) address[i] = static_cast<uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
}
// The way back from octets to text, in upper case so that it compares equal to KeyOf.
std::string KeyTextOf(const events::LinkKeyResult& result) {
    std::string text;
    for (uint8_t octet : result.key) text += fmt::format("{:02X}", octet);
    return text;
}

TEST_F(LinkKeyFileTest, StrayWordsHideNoRecordAndRewritesKeepThem) {
    struct Case {
        const char* name;
        std::string stray;  // placed between record 1 and records 2 and 3
        int kept;           // words the rewrite keeps
    };
    // The lone key is the case that forces skipping by single words. KeyOf(99) is followed by
    // KeyOf(2), not by an address; a reader that dropped two words at once would swallow KeyOf(2)
    // and lose record 2.
    const Case cases[] = {
        {"one word", "stray\n", 1},
        {"three words", "a b\nc\n", 3},
        {"a key without its address", KeyOf(99) + "\n", 1},
        {"an address in lower case", "0a0b0c0d0e0f\n", 1},
        {"a key with a lower-case address", Rec(KeyOf(98), "0a0b0c0d0e0f"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same count of kept words. Without the reset, a line from an
        // earlier case would satisfy the log check of a later one.
        common::test::Reset();
        const std::string before = Rec(KeyOf(1), AddressOf(1)) + c.stray;
        const std::string after = Rec(KeyOf(2), AddressOf(2)) + Rec(KeyOf(3), AddressOf(3));
        Write(before + after);
        for (int n = 1; n <= 3; ++n) {
            const events::LinkKeyResult result = events::FindLinkKey(path_, AddressOf(n), log_);
            ASSERT_EQ(result.status, events::LinkKeyLookup::kFound) << n;
            EXPECT_EQ(KeyTextOf(result), KeyOf(n));
        }
        // Storing an unrelated peer keeps every record and every stray word.
        uint8_t address[6];
        AddressOctets(4, address);
        // The octets of KeyOf(4): fifteen zeros and a 4.
        const uint8_t key[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
        ASSERT_TRUE(events::StoreLinkKey(path_, address, key, log_));
        std::string strayLines;
        std::istringstream words(c.stray);
        // Splits at white space and puts each word on its own line, as the rewrite does: "a
        // b\nc\n" is expected back as "a\nb\nc\n".
        for (std::string word; words >> word;) strayLines += word + "\n";
        EXPECT_EQ(Read(), Rec(KeyOf(1), AddressOf(1)) + strayLines + after + Rec(KeyOf(4), AddressOf(4)));
        EXPECT_TRUE(common::test::HasLogLine(
            52, 4, fmt::format("link_key.txt: {} word(s) that are not part of a record kept on rewriting.", c.kept)));
        // Looks up all four peers again in the rewritten file, so the kept words must not hide a
        // record there either.
        for (int n = 1; n <= 4; ++n) EXPECT_EQ(events::FindLinkKey(path_, AddressOf(n), log_).status,
                                               events::LinkKeyLookup::kFound) << n;
    }
}

// Dropping the leading record must not put a word without a key's length
// first: the reader would then refuse the whole file, the records left and
// the one just stored included.
TEST_F(LinkKeyFileTest, DroppingTheLeadingRecordKeepsTheFileUsable) {
    struct Case {
        const char* name;
        bool store;             // store a new key for peer 1, else remove its record
        std::string stray;      // words after peer 1's leading record
        std::string rewritten;  // the file afterwards (records: 2 the other peer, 1 the new key)
    };
    const std::string other = Rec(KeyOf(2), AddressOf(2));
    // A word of 32 letters x passes the length rule for the first word although it is no key. It
    // may therefore lead the file without making it unusable.
    const std::string key32 = std::string(32, 'x') + "\n";
    // With "a b" after peer 1's record, dropping that record alone would leave "a" in front. The
    // rewrite puts peer 2's record first instead, then a, b and the new record. A lone address
    // stays even when it is the removed peer's own, since without a key it is no record. The long
    // word has 34 characters; its literal is split because the digits after \xff would otherwise
    // be read as part of the escape.
    const Case cases[] = {
        {"store: a long stray word", true, "FFEEDDCCBBAA998\xff\xff" "87766554433221100\n",
         other + "FFEEDDCCBBAA998\xff\xff" "87766554433221100\n" + Rec(KeyOf(5), AddressOf(1))},
        {"store: two short words", true, "a b\n", other + "a\nb\n" + Rec(KeyOf(5), AddressOf(1))},
        {"remove: a short word", false, "AABBCC1100\n", other + "AABBCC1100\n"},
        {"remove: a lone address", false, AddressOf(1) + "\n", other + AddressOf(1) + "\n"},
        {"remove: a word of a key's length stays first", false, key32, key32 + other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(Rec(KeyOf(1), AddressOf(1)) + c.stray + other);
        uint8_t address[6];
        AddressOctets(1, address);
        const uint8_t key[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
        if (c.store) {
            ASSERT_TRUE(events::StoreLinkKey(path_, address, key, log_));
        } else {
            ASSERT_TRUE(events::RemoveLinkKey(path_, address, log_));
        }
        EXPECT_EQ(Read(), c.rewritten);
        // Peer 2 is found only if the first word of the rewritten file still has a key's length,
        // so this lookup tests the new order and not just the text.
        const events::LinkKeyResult result = events::FindLinkKey(path_, AddressOf(2), log_);
        EXPECT_EQ(result.status, events::LinkKeyLookup::kFound);
        EXPECT_EQ(KeyTextOf(result), KeyOf(2));
        // Peer 1 must be gone after a remove, and after a store must have the new key and not the
        // one from the dropped record.
        const events::LinkKeyResult stored = events::FindLinkKey(path_, AddressOf(1), log_);
        EXPECT_EQ(stored.status, c.store ? events::LinkKeyLookup::kFound : events::LinkKeyLookup::kNotFound);
        if (c.store) {
            EXPECT_EQ(KeyTextOf(stored), KeyOf(5));
        }
    }
}

TEST_F(LinkKeyFileTest, ALargeFileIsReadWholeAndOnlyRewrittenBelowTheCap) {
    // 2 MiB and a little more of records.
    std::string text;
    int records = 0;
    // A record takes 32 + 1 + 12 + 1 = 46 octets, so the loop stops after 45591 records at 2097186
    // octets, just over the 2097152 of 2 MiB.
    while (text.size() < (std::size_t{2} << 20)) {
        ++records;
        text += Rec(KeyOf(records), AddressOf(records));
    }
    struct Case {
        const char* name;
        std::size_t cap;  // 0: the default
        bool lastFound;
        bool stored;
    };
    const Case cases[] = {
        {"default cap", 0, true, true},
        {"cap below the file", std::size_t{1} << 20, false, false},
    };
    uint8_t address[6];
    // One number past the last record, so the address is not in the file. Storing it adds a record
    // and removing it gives back the exact starting text.
    AddressOctets(records + 1, address);
    const uint8_t key[16] = {7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::test::Reset();
        events::test::SetLinkKeyFileCap(c.cap);
        Write(text);
        // Record 1 lies in the first 46 octets, so it is found under either cap. The last record
        // lies beyond 1 MiB and is out of reach under the small one.
        EXPECT_EQ(events::FindLinkKey(path_, AddressOf(1), log_).status, events::LinkKeyLookup::kFound);
        EXPECT_EQ(events::FindLinkKey(path_, AddressOf(records), log_).status == events::LinkKeyLookup::kFound,
                  c.lastFound);
        // The store comes before the remove, so that under the default cap the pair cancels out.
        // Under the small cap both must fail, since a rewrite from a partly read file would lose
        // the records beyond the cap.
        EXPECT_EQ(events::StoreLinkKey(path_, address, key, log_), c.stored);
        EXPECT_EQ(events::RemoveLinkKey(path_, address, log_), c.stored);
        EXPECT_EQ(Read(), text);  // the new record stored and removed again, or nothing written at all
        EXPECT_EQ(OtherFiles(), 0);
        // The line is expected exactly when the rewrite was refused. The number in it is the small
        // cap, 1 << 20.
        EXPECT_EQ(common::test::HasLogLine(
                      52, 4, "link_key.txt is larger than 1048576 octets; it is not rewritten and stays as it was."),
                  !c.stored);
    }
}

TEST_F(LinkKeyFileTest, AnExistingFileIsMadeOwnerOnlyOnFirstUse) {
    const char* line = "link_key.txt could be read by others; it is now readable by its owner only.";
    struct Case {
        mode_t mode;
        mode_t after;
        bool logged;
    };
    // Read access for the group alone, as in 0640, is enough to tighten the file. 0400 is already
    // closed to others and stays as it is; it is not raised to 0600.
    const Case cases[] = {
        {0644, 0600, true},
        {0666, 0600, true},
        {0640, 0600, true},
        {0600, 0600, false},
        {0400, 0400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{:o}", c.mode));
        common::test::Reset();
        Write(Rec(kKeyA, kAddrA));
        // Sets the mode explicitly, because the mode of a file made by Write depends on the umask.
        ASSERT_EQ(::chmod(path_.c_str(), c.mode), 0);
        EXPECT_EQ(events::FindLinkKey(path_, kAddrA, log_).status, events::LinkKeyLookup::kFound);
        EXPECT_EQ(Mode(), c.after);
        // A second use of the same file, there to show that the line is not logged again. The
        // address is absent, so the lookup itself finds nothing.
        EXPECT_EQ(events::FindLinkKey(path_, kAddrB, log_).status, events::LinkKeyLookup::kNotFound);
        int lines = 0;
        // Counts whole matching lines, because a check for presence alone would not notice a
        // repeated one.
        for (const common::test::LogLine& logged : common::test::LogLines()) lines += logged.text == line ? 1 : 0;
        EXPECT_EQ(lines, c.logged ? 1 : 0);  // once, however often the file is used
        ::unlink(path_.c_str());
    }
}

TEST_F(LinkKeyFileTest, AFailedRenameLeavesTheOldFileWhole) {
    const uint8_t key[16] = {1};
    const std::string old = Rec(kKeyB, kAddrB) + Rec(kKeyA, kAddrA);
    Write(old);
    // Makes the last step of a rewrite fail, when the new text is already in a temporary file.
    // Store and remove both have to report the failure, keep the old file and delete the temporary
    // one.
    events::test::SetLinkKeyRenameFails(true);
    EXPECT_FALSE(events::StoreLinkKey(path_, kAddressA, key, log_));
    EXPECT_FALSE(events::RemoveLinkKey(path_, kAddressA, log_));
    EXPECT_EQ(Read(), old);
    EXPECT_EQ(OtherFiles(), 0);
    EXPECT_TRUE(common::test::HasLogLine(52, 4, "Could not store link_key.txt; the old file is left as it was."));
}

TEST_F(LinkKeyFileTest, ALinkOrANonRegularFileIsNeitherReadNorWritten) {
    const std::string target = folder_ + "/target.txt";
    // The target holds a good record for the address looked up below. If the link were followed,
    // the result would be kFound and not kRefused.
    std::ofstream(target) << Rec(kKeyA, kAddrA);
    ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
    EXPECT_EQ(events::FindLinkKey(path_, kAddrA, log_).status, events::LinkKeyLookup::kRefused);
    const uint8_t key[16] = {2};
    EXPECT_FALSE(events::StoreLinkKey(path_, kAddressA, key, log_));
    EXPECT_FALSE(events::RemoveLinkKey(path_, kAddressA, log_));
    std::ifstream in(target);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), Rec(kKeyA, kAddrA));  // the link's target untouched
    struct stat info {};
    // lstat examines the link itself; stat would follow it and report the target, hiding whether
    // the link had been replaced by a file.
    ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));  // still the link
    EXPECT_TRUE(common::test::HasLogLine(
        52, 4, "link_key.txt is a symbolic link or not a regular file; it is not used."));

    ::unlink(path_.c_str());
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);  // opened without blocking, then refused
    // No writer ever opens this pipe, so an open that waited for one would hang the test here.
    EXPECT_EQ(events::FindLinkKey(path_, kAddrA, log_).status, events::LinkKeyLookup::kRefused);
}

}  // namespace

/*
 * Checks walks over a directory and descriptions of single entries. A walk stands on its first
 * entry when it is created, moves with Next and ends in the EndOfFile error, which is how a loop
 * knows when to stop. It can notice that an entry has vanished, while a description made from a
 * name keeps what it read at the start. An identifier can be cloned and used after its iterator is
 * gone.
 */
#include <fcntl.h>

#include <map>

#include "local_dir_fixture.h"

namespace Testing {
namespace {

using PosixIterator = LocalDirTest;

TEST_F(PosixIterator, ListsEveryEntryOnceAndEndsWithEndOfFile) {
    EXPECT_CODE(dir->GetIterator()->GetError(), Errors::EndOfFile.code);

    WriteFile(temp / "..file", "");
    WriteFile(temp / "caf\xE9", "");
    dir->CreateDir(u"folder", nullptr);
    dir->CreateSymLink(u"link", u"folder");
    dir->CreateDeviceNode(u"fifo", EntryType::Fifo, 0600, 0, 0);
    dir->CreateDeviceNode(u"socket", EntryType::Socket, 0600, 0, 0);

    // A multimap keeps duplicates, so an entry listed twice would break the comparison.
    std::multimap<std::u16string, EntryType> found;
    const auto entry = dir->GetIterator();
    for (; !entry->HasError(); entry->Next()) {
        const std::u16string name = entry->GetName();
        found.emplace(name, entry->GetType());
        EXPECT_EQ(entry->GetType(), dir->GetIterator(name.c_str())->GetType());
        EXPECT_EQ(entry->IsHidden(), name == u"..file");
        // The target is null for entries other than links, and a string cannot be built from null.
        const char16_t* target = entry->GetSymLinkTarget();
        EXPECT_EQ(std::u16string(target != nullptr ? target : u"none"), name == u"link" ? u"folder" : u"none");
    }
    const decltype(found) expected = {{u"..file", EntryType::File},      {u"caf\uF8E9", EntryType::File},
                                      {u"folder", EntryType::Directory}, {u"link", EntryType::SymLink},
                                      {u"fifo", EntryType::Fifo},        {u"socket", EntryType::Socket}};
    EXPECT_EQ(found, expected);
    EXPECT_CODE(entry->GetError(), Errors::EndOfFile.code);
    // Reaching the end is no system failure, so the error carries no errno.
    EXPECT_EQ(ErrnoOf(entry->GetError()), 0);

    EXPECT_EQ(entry->GetIdentifier(), nullptr);
    EXPECT_EQ(dir->OpenRead(entry.get(), false), nullptr);
    EXPECT_CODE(dir->GetError(), Errors::FileOpenFailed.code);
}

TEST_F(PosixIterator, ReportsWhatLstatDoes) {
    WriteFile(temp / "file", "12345");
    dir->CreateHardLink(u"twin", u"file");
    // The first element is the access time. In the second, 5,999,999 ns past one second is cut,
    // not rounded, to 1005 ms.
    const timespec times[] = {{2, 0}, {1, 5'999'999}};
    ASSERT_EQ(utimensat(AT_FDCWD, (temp / "file").c_str(), times, 0), 0);
    const struct stat status = StatusOf(temp / "file");

    // The walk may begin with either name, since both are links to one inode and share these
    // attributes.
    const auto entry = dir->GetIterator();
    EXPECT_EQ(entry->GetEntrySize(), 5U);
    EXPECT_EQ(entry->GetAllocatedSize(), static_cast<std::uint64_t>(status.st_blocks) * 512);
    EXPECT_EQ(entry->GetModificationTime(), 1005U);
    EXPECT_EQ(entry->GetAccessTime(), 2000U);
    EXPECT_EQ(entry->GetChangeTime() / 1000, static_cast<std::uint64_t>(status.st_ctime));
    EXPECT_EQ(entry->GetUnixMode(), status.st_mode);
    EXPECT_EQ(entry->GetUnixOwner(), status.st_uid);
    EXPECT_EQ(entry->GetUnixGroup(), status.st_gid);
    EXPECT_EQ(entry->GetLinkCount(), 2U);
    EXPECT_EQ(entry->GetInode(), status.st_ino);

    const auto null = dir->GetIterator(u"/dev/null");
    EXPECT_EQ(null->GetType(), EntryType::CharacterDevice);
    EXPECT_EQ(std::pair(null->GetDeviceMajor(), null->GetDeviceMinor()), std::pair(1U, 3U));
}

TEST_F(PosixIterator, AWalkSeesAnEntryVanishButADescriptionDoesNot) {
    WriteFile(temp / "file", "12345");
    const auto walk = dir->GetIterator();
    const auto description = dir->GetIterator(u"file");
    EXPECT_EQ(walk->GetEntrySize(), 5U);
    dir->Remove(u"file");

    // The size was read before the removal; the owner is asked for now, so the walk notices that
    // the entry is gone.
    EXPECT_EQ(walk->GetUnixOwner(), kAttributeNotAvailable);
    EXPECT_CODE(walk->GetError(), Errors::FileNotFound.code);
    EXPECT_EQ(description->GetEntrySize(), 5U);
    description->Next();
    EXPECT_CODE(description->GetError(), Errors::OperationNotSupported.code);

    EXPECT_EQ(dir->GetIterator(u"file"), nullptr);
    EXPECT_CODE(dir->GetError(), Errors::FileNotFound.code);
    const auto missing = dir->OpenDir(u"missing");
    EXPECT_EQ(missing->GetIterator(), nullptr);
    EXPECT_CODE(missing->GetError(), Errors::FileNotFound.code);
    EXPECT_EQ(std::u16string(OpenPath("/")->GetSelfIterator()->GetName()), u"/");
}

TEST_F(PosixIterator, AnIdentifierOutlivesItsIteratorAndItsOriginal) {
    WriteFile(temp / "a\xFF", "first");
    WriteFile(temp / "b", "second");
    // The iterator and the original identifier are temporaries that die at the end of this
    // statement, so the clone must own what it needs.
    const auto first = dir->GetIterator(u"a\uF8FF")->GetIdentifier()->Clone();
    const auto second = dir->ResolveSymLinks(dir->GetIterator(u"b")->GetIdentifier().get()).identifier;

    EXPECT_EQ(dir->OpenRead(first.get(), false)->GetSize(), 5U);
    EXPECT_EQ(dir->GetIterator(second.get())->GetEntrySize(), 6U);
    EXPECT_LT(dir->CompareIdentifiers(first.get(), second.get()), 0);
    EXPECT_GT(dir->CompareIdentifiers(first.get(), nullptr), 0);
    EXPECT_EQ(dir->CompareIdentifiers(first.get(), first->Clone().get()), 0);
}

}  // namespace
}  // namespace Testing

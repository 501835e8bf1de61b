#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "support/process.h"

namespace Corvalux::Imp {
namespace {

using namespace std::string_literals;

TEST(Message, EachHasItsOwnIdentifierAndTheGivenSessionAndRoute) {
    const Message first("/a/b", kSession);
    const Message second("/a/b", kSession);
    EXPECT_NE(first.Id(), second.Id());
    EXPECT_EQ(first.Id().Data3 >> 12, 4);
    EXPECT_EQ(first.Session(), kSession);
    EXPECT_EQ(first.Route(), "/a/b");

    const Message unrouted("", kSession);
    std::string route = "stale";
    EXPECT_FALSE(Ipc_ImpMessage_GetRoute(unrouted.Get(), &route));
    EXPECT_EQ(route, "");
    EXPECT_EQ(unrouted.Session(), kSession);
}

TEST(Message, ForkedChildDoesNotRepeatItsParentsIdentifiers) {
    constexpr int kCount = 4;
    const Message beforeTheFork("/a", kSession);
    Testing::Process child([] {
        for (int i = 0; i < kCount; ++i) {
            std::printf("%s\n", Message("/a", kSession).Id().ToString().c_str());
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    });
    std::vector<std::string> ours;
    for (int i = 0; i < kCount; ++i) {
        ours.push_back(Message("/a", kSession).Id().ToString());
    }
    for (int i = 0; i < kCount; ++i) {
        const std::optional<std::string> theirs = child.ReadLine();
        ASSERT_TRUE(theirs);
        EXPECT_EQ(std::count(ours.begin(), ours.end(), *theirs), 0) << *theirs;
        EXPECT_NE(*theirs, beforeTheFork.Id().ToString());
    }
    EXPECT_EQ(child.Wait(), 0);
}

TEST(Message, NullAndEmptyRecordsClearTheOutputs) {
    for (const Message& message : {Message(), Message(Ipc_ImpMessage_CreateEmpty())}) {
        Common::Guid id = kOther;
        Common::Guid session = kOther;
        std::string route = "stale";
        BufferRef entry = Chunks({"stale"}).front();
        EXPECT_FALSE(Ipc_ImpMessage_GetID(message.Get(), &id));
        EXPECT_FALSE(Ipc_ImpMessage_GetSession(message.Get(), &session));
        EXPECT_FALSE(Ipc_ImpMessage_GetRoute(message.Get(), &route));
        EXPECT_FALSE(Ipc_ImpMessage_GetMetaRaw(message.Get(), 0, &entry));
        EXPECT_TRUE(id.IsNull() && session.IsNull() && route.empty() && !entry.data && entry.size == 0);
        EXPECT_FALSE(message.IsRoutedTo("/"));
        EXPECT_EQ(message.MetaCount(), 0U);
        EXPECT_EQ(Ipc_ImpMessage_FindMeta(message.Get(), "key", 0, nullptr), kNoMeta);
        EXPECT_EQ(message.BodyText(), "");
    }
}

TEST(Message, NullRecordRefusesEveryChange) {
    BufferList packet = Chunks({"stale"});
    BufferList* body = nullptr;
    Common::Error error;
    Ipc_ImpMessage_IncRef(nullptr);
    Ipc_ImpMessage_DecRef(nullptr);
    EXPECT_FALSE(Ipc_ImpMessage_AddMeta(nullptr, "key", "value"));
    EXPECT_FALSE(Ipc_ImpMessage_DeleteMeta(nullptr, 0));
    EXPECT_FALSE(Ipc_ImpMessage_GetBodyRef(nullptr, &body));
    EXPECT_FALSE(Ipc_ImpMessage_AddBodyBuf(nullptr, packet.front()));
    EXPECT_FALSE(Ipc_ImpMessage_AddBody(nullptr, "x", 1));
    EXPECT_FALSE(Ipc_ImpMessage_SetBody(nullptr, packet));
    EXPECT_FALSE(Ipc_ImpMessage_Parse(nullptr, packet, &error));
    EXPECT_CODE(error, Errors::NoData.code);
    EXPECT_FALSE(Ipc_ImpMessage_Serialize(nullptr, &packet));
    EXPECT_TRUE(packet.empty());
}

TEST(Message, RouteTestIsAPrefixTest) {
    const Message message("/sys/connected", kSession);
    for (const char* prefix : {"/", "/sys/connect", "/sys/connected"}) {
        EXPECT_TRUE(message.IsRoutedTo(prefix)) << prefix;
    }
    for (const std::string& prefix : {""s, "/sys/connected/"s, "sys"s, "/SYS"s, "/sys\0"s}) {
        EXPECT_FALSE(message.IsRoutedTo(prefix)) << prefix;
    }
    EXPECT_TRUE(Message("/a\0bc"s, kSession).IsRoutedTo("/a\0x"s));
}

TEST(Message, MetaEntriesKeepTheirOrderAndTheirBytes) {
    Message message("/meta", kSession);
    EXPECT_FALSE(message.AddMeta("", "lost"));
    EXPECT_TRUE(message.AddMeta("one", "a\0b"s));
    EXPECT_TRUE(message.AddMeta("two", ""));
    EXPECT_TRUE(message.AddMeta("one", "again"));
    EXPECT_EQ(message.GetMeta(0), (MetaEntry{"one", "a\0b"s}));
    EXPECT_EQ(message.GetMeta(3), std::nullopt);

    BufferRef raw;
    ASSERT_TRUE(Ipc_ImpMessage_GetMetaRaw(message.Get(), 1, &raw));
    EXPECT_EQ(TextOf(raw), Hex("03000000 00000000") + "two");

    EXPECT_TRUE(Ipc_ImpMessage_DeleteMeta(message.Get(), 3));
    EXPECT_TRUE(Ipc_ImpMessage_DeleteMeta(message.Get(), 1));
    EXPECT_EQ(message.MetaCount(), 2U);
    EXPECT_EQ(message.GetMeta(1), (MetaEntry{"one", "again"}));
}

TEST(Message, SearchFindsAnEntryWhoseKeyLeadsTheSearchedOne) {
    Message message("/meta", kSession);
    message.AddMeta("abcd", "long");
    message.AddMeta("ab", "short");
    message.AddMeta("abc", "");

    const struct {
        const char* key;
        std::uint32_t start;
        std::uint32_t index;
        const char* value;
    } cases[] = {
        {"abcd", 0, 0, "long"},           {"abc", 0, 1, "short"},   {"abc", 2, 2, ""},
        {"a", 0, kNoMeta, "kept"},        {"", 0, kNoMeta, "kept"}, {"abc", 3, kNoMeta, "kept"},
        {"ab", kNoMeta, kNoMeta, "kept"},
    };
    for (const auto& c : cases) {
        std::string value = "kept";
        EXPECT_EQ(Ipc_ImpMessage_FindMeta(message.Get(), c.key, c.start, &value), c.index) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    EXPECT_EQ(Ipc_ImpMessage_FindMeta(message.Get(), "ab", 0, nullptr), 1U);
}

TEST(Message, BodyCopiesBytesAndSharesBuffers) {
    Message message("/body", kSession);
    std::string bytes = "copied ";
    const BufferRef shared = Chunks({"shared"}).front();
    EXPECT_FALSE(Ipc_ImpMessage_AddBody(message.Get(), bytes.data(), 0));
    EXPECT_FALSE(Ipc_ImpMessage_AddBody(message.Get(), nullptr, 1));
    EXPECT_TRUE(Ipc_ImpMessage_AddBody(message.Get(), bytes.data(), 7));
    message.AddBody(shared);
    bytes[0] = 'X';
    message.SetBody(message.Body());
    EXPECT_EQ(message.BodyText(), "copied shared");

    Message reply("/reply", kSession);
    reply.AddBody("replaced");
    reply.SetBody(message.Body());
    ASSERT_EQ(reply.Body().size(), 2U);
    EXPECT_EQ(reply.Body().back().data, shared.data);
}

TEST(Message, RecordGoesWithItsLastHandleOnAnyThread) {
    const BufferRef body = Chunks({"body"}).front();
    Message message("/count", kSession);
    message.AddBody(body);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([message] {
            for (int round = 0; round < 10000; ++round) {
                EXPECT_TRUE(Message(message));
            }
            EXPECT_EQ(message.BodyText(), "body");
        });
    }
    message = {};
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(body.data.use_count(), 1);
}

TEST(Message, NewOneHoldsNoneOfTheBodyOfOneThatWentBefore) {
    const BufferRef body = Chunks({"body"}).front();
    for (int round = 0; round < 3; ++round) {
        Message message("/round", kSession);
        EXPECT_TRUE(message.Body().empty());
        message.AddBody(body);
        message.AddBody("more");
        ASSERT_EQ(message.Body().size(), 2U);
        EXPECT_EQ(message.BodyText(), "bodymore");
    }
    EXPECT_EQ(body.data.use_count(), 1);
}

/// A thread that uses it first, before the thread keeps anything for its messages, destroys it after that, at its end.
thread_local Message late;

TEST(Message, ThreadLocalMessageMayOutliveWhatTheThreadKeptForItsMessages) {
    std::thread([] {
        late = Message("/late", kSession);
        late.AddBody("body");
        Message("/early", kSession).AddBody("body");
    }).join();
}

TEST(FlattenBody, JoinsOnlyWhenThereIsSomethingToJoin) {
    EXPECT_EQ(FlattenBody({}).data, nullptr);
    const BufferList one = Chunks({"one"});
    EXPECT_EQ(FlattenBody(one).data, one.front().data);

    BufferList three = Chunks({"ab", "cde", "fghi"});
    three.insert(three.begin() + 1, BufferRef::Allocate(8));
    EXPECT_EQ(TextOf(FlattenBody(three)), "abcdefghi");
    EXPECT_EQ(FlattenBody(three).capacity, 9U);
}

}  // namespace
}  // namespace Corvalux::Imp

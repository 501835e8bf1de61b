#include "ipc/message/route_map.h"

#include "fixtures.h"

namespace Corvalux::Imp {
namespace {

class RouteMapTest : public testing::Test {
protected:
    /// Registers a handler that is known by the route given here.
    Common::Error Add(const std::string& route) {
        return map_.SetRoute(route, [this, route](const Message&, const SendFn&, const DoneFn&) { called_ = route; });
    }

    /// Whose handler gets a message with this route, or why nobody's does.
    std::string Lookup(std::string_view route) {
        RouteHandler handler;
        if (const Common::Error error = map_.FindRoute(route, handler)) {
            EXPECT_CODE(error, Errors::UnknownRoute.code);
            return TextOf(error);
        }
        handler({}, {}, {});
        return called_;
    }

    RouteMap map_;
    std::string called_;
};

TEST_F(RouteMapTest, ExactRouteWinsAndThenTheShortestPrefix) {
    for (const char* route : {"/a/b/c*", "/a/b", "/a/*ignored", "/z*"}) {
        ASSERT_OK(Add(route));
    }
    EXPECT_EQ(Lookup("/a/b"), "/a/b");
    EXPECT_EQ(Lookup("/a/b/c/d"), "/a/*ignored");
    EXPECT_EQ(Lookup("/z"), "/z*");
    EXPECT_EQ(Lookup("/a"), "The route is unknown: '/a'.");

    ASSERT_OK(Add("*"));
    EXPECT_EQ(Lookup("/z"), "*");
    EXPECT_EQ(Lookup("/a/b"), "/a/b");
}

TEST_F(RouteMapTest, RouteIsTakenUntilItIsRemoved) {
    ASSERT_OK(Add("/a*one"));
    ASSERT_OK(Add("/a"));
    EXPECT_CODE(Add("/a"), Errors::HandlerAlreadyRegistered.code);
    EXPECT_EQ(TextOf(Add("/a*two")), "The handler is registered already for route: '/a*two'.");
    EXPECT_EQ(Lookup("/ab"), "/a*one");

    RouteHandler removed;
    EXPECT_OK(map_.SetRoute("/a*three", {}, &removed));
    EXPECT_TRUE(removed);
    EXPECT_OK(map_.SetRoute("/never", {}));
    EXPECT_EQ(Lookup("/ab"), "The route is unknown: '/ab'.");
    EXPECT_EQ(Lookup("/a"), "/a");
    EXPECT_OK(Add("/a*two"));
}

TEST_F(RouteMapTest, EmptyRouteIsRefused) {
    EXPECT_CODE(Add(""), Errors::EmptyRoute.code);
    EXPECT_CODE(map_.SetRoute("", {}), Errors::EmptyRoute.code);
}

TEST_F(RouteMapTest, IsEmptyBeforeClearDestroysAHandler) {
    ASSERT_OK(Add("/prefix*"));
    Common::Error addedByDestructor = Errors::NoData(Common::Here());
    std::shared_ptr<void> witness(nullptr, [&](void*) { addedByDestructor = Add("/prefix*"); });
    ASSERT_OK(map_.SetRoute("/exact", [kept = std::move(witness)](const Message&, const SendFn&, const DoneFn&) {}));

    map_.Clear();
    EXPECT_OK(addedByDestructor);
    EXPECT_EQ(Lookup("/exact"), "The route is unknown: '/exact'.");
}

}  // namespace
}  // namespace Corvalux::Imp

#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include <corvalux/ipc/message/route_handler.h>

namespace Corvalux::Imp {

/// The handlers of one dispatcher. It has no lock: its owner serialises every call.
/// To destroy all handlers outside that lock, move the map out under it.
class RouteMap {
public:
    /// Registers `handler`, or removes the route if that is empty. A route with a '*' stands for every route that
    /// begins with the text before the first one. Fails with EmptyRoute or HandlerAlreadyRegistered, and then changes
    /// nothing. A handler that is removed goes to `removed`, if given, so that the owner can destroy it after
    /// unlocking.
    Common::Error SetRoute(std::string_view route, const RouteHandler& handler, RouteHandler* removed = nullptr);

    /// Copies out the handler of the exact route, or else that of the *shortest* prefix that matches.
    /// Fails with UnknownRoute, and then leaves `handler` alone.
    Common::Error FindRoute(std::string_view route, RouteHandler& handler) const;

    /// The map is empty before the first handler is destroyed.
    void Clear();

private:
    /// Finds a key by a route that is not a string.
    struct RouteHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view route) const { return std::hash<std::string_view>{}(route); }
    };

    /// Every message looks its route up here, so exact routes are hashed rather than compared down a tree.
    using Exact = std::unordered_map<std::string, RouteHandler, RouteHash, std::equal_to<>>;
    /// In order, so that a shorter prefix comes before every longer one that begins with it.
    using Prefixes = std::map<std::string, RouteHandler, std::less<>>;

    /// False when the key has a handler already.
    template <typename Table>
    static bool Set(Table& table, std::string_view key, const RouteHandler& handler, RouteHandler* removed);

    Exact exact_;
    Prefixes prefixes_;
};

}  // namespace Corvalux::Imp

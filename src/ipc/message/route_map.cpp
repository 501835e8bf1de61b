#include "ipc/message/route_map.h"

#include <utility>

#include <corvalux/core/catalog/errors.h>

namespace Corvalux::Imp {

Common::Error RouteMap::SetRoute(std::string_view route, const RouteHandler& handler, RouteHandler* removed) {
    if (route.empty()) {
        return Errors::EmptyRoute(Common::Here());
    }
    const std::size_t star = route.find('*');
    const std::string_view key = route.substr(0, star);
    const bool set =
        star == std::string_view::npos ? Set(exact_, key, handler, removed) : Set(prefixes_, key, handler, removed);
    return set ? Common::Success : Errors::HandlerAlreadyRegistered(Common::Here(), route);
}

template <typename Table>
bool RouteMap::Set(Table& table, std::string_view key, const RouteHandler& handler, RouteHandler* removed) {
    if (handler) {
        return table.try_emplace(std::string(key), handler).second;
    }
    if (const auto found = table.find(key); found != table.end()) {
        typename Table::node_type entry = table.extract(found);
        if (removed != nullptr) {
            *removed = std::move(entry.mapped());
        }
    }
    return true;
}

Common::Error RouteMap::FindRoute(std::string_view route, RouteHandler& handler) const {
    if (const auto found = exact_.find(route); found != exact_.end()) {
        handler = found->second;
        return Common::Success;
    }
    for (const auto& [prefix, candidate] : prefixes_) {
        if (route.starts_with(prefix)) {
            handler = candidate;
            return Common::Success;
        }
    }
    return Errors::UnknownRoute(Common::Here(), route);
}

void RouteMap::Clear() {
    const RouteMap old = std::exchange(*this, {});
}

}  // namespace Corvalux::Imp

#pragma once

// All that a host needs to serve and to make calls. Files, XML, settings and the platform's services have headers of
// their own under <corvalux/core/> and <corvalux/platform/>.

#include <corvalux/base/text.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/serialization/xml_packet_deserializer.h>
#include <corvalux/core/serialization/xml_packet_serializer.h>
#include <corvalux/ipc/api/client.h>
#include <corvalux/ipc/api/server.h>
#include <corvalux/ipc/api/ssl.h>
#include <corvalux/ipc/message/message.h>
#include <corvalux/ipc/rpc/operational_context.h>

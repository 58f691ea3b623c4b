#include "worker_messages.h"

namespace Orvantel {

const char* worker_message_handler(int id)
{
    switch (id) {
#define ORV_ROUTE_NAME(message_id, handler) \
    case message_id:                        \
        return #handler;
        ORV_WORKER_MESSAGES(ORV_ROUTE_NAME)
#undef ORV_ROUTE_NAME
    default:
        return nullptr;
    }
}

} // namespace Orvantel

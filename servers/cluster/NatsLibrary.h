#pragma once
// libnats, loaded when a server first connects to NATS. A server without a cluster
// (and the servers the control embeds) then maps none of it, nor OpenSSL beneath it:
// about 2 MiB of every such process.

#include <string>

#include <nats/nats.h>

namespace dodori::servers::cluster {

// Every libnats function the bus calls.
#define DODORI_NATS_FUNCTIONS(X)       \
  X(jsCtx_Destroy)                     \
  X(jsOptions_Init)                    \
  X(js_CreateKeyValue)                 \
  X(js_KeyValue)                       \
  X(kvConfig_Init)                     \
  X(kvEntry_Destroy)                   \
  X(kvEntry_Key)                       \
  X(kvEntry_Operation)                 \
  X(kvEntry_Revision)                  \
  X(kvEntry_Value)                     \
  X(kvEntry_ValueLen)                  \
  X(kvKeysList_Destroy)                \
  X(kvStore_Create)                    \
  X(kvStore_Delete)                    \
  X(kvStore_Destroy)                   \
  X(kvStore_Get)                       \
  X(kvStore_Keys)                      \
  X(kvStore_Put)                       \
  X(kvStore_Update)                    \
  X(kvStore_Watch)                     \
  X(kvWatchOptions_Init)               \
  X(kvWatcher_Destroy)                 \
  X(kvWatcher_Next)                    \
  X(natsConnection_Close)              \
  X(natsConnection_Connect)            \
  X(natsConnection_Destroy)            \
  X(natsConnection_FlushTimeout)       \
  X(natsConnection_JetStream)          \
  X(natsConnection_Publish)            \
  X(natsConnection_PublishMsg)         \
  X(natsConnection_QueueSubscribe)     \
  X(natsConnection_Request)            \
  X(natsConnection_Status)             \
  X(natsConnection_Subscribe)          \
  X(natsMsgHeader_Set)                 \
  X(natsMsg_Create)                    \
  X(natsMsg_Destroy)                   \
  X(natsMsg_GetData)                   \
  X(natsMsg_GetDataLength)             \
  X(natsMsg_GetReply)                  \
  X(natsMsg_GetSubject)                \
  X(natsOptions_Create)                \
  X(natsOptions_Destroy)               \
  X(natsOptions_SetAllowReconnect)     \
  X(natsOptions_SetClosedCB)           \
  X(natsOptions_SetDisconnectedCB)     \
  X(natsOptions_SetErrorHandler)       \
  X(natsOptions_SetMaxPingsOut)        \
  X(natsOptions_SetMaxReconnect)       \
  X(natsOptions_SetName)               \
  X(natsOptions_SetPingInterval)       \
  X(natsOptions_SetReconnectWait)      \
  X(natsOptions_SetReconnectedCB)      \
  X(natsOptions_SetTimeout)            \
  X(natsOptions_SetToken)              \
  X(natsOptions_SetURL)                \
  X(natsOptions_SetUserInfo)           \
  X(natsStatus_GetText)                \
  X(natsSubscription_Destroy)          \
  X(natsSubscription_SetOnCompleteCB)  \
  X(natsSubscription_SetPendingLimits) \
  X(natsSubscription_Unsubscribe)      \
  X(nats_GetLastError)

struct NatsLibrary {
#define DODORI_NATS_POINTER(name) decltype(&::name) name = nullptr;
  DODORI_NATS_FUNCTIONS(DODORI_NATS_POINTER)
#undef DODORI_NATS_POINTER
};

// The library's functions, loaded once and kept for the process's life (libnats runs
// threads of its own). nullptr with `error` set when it cannot be loaded.
const NatsLibrary* LoadNatsLibrary(std::string* error);

}  // namespace dodori::servers::cluster

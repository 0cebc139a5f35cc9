#pragma once
// The entry function of every fuzz target: raw bytes in, 0 out; a fault stops
// the process. Each is defined in its NAME_fuzz.cpp.

#include <cstddef>
#include <cstdint>

int FuzzExtPayload(const uint8_t* data, size_t size);
int FuzzSettings(const uint8_t* data, size_t size);
int FuzzServerConfig(const uint8_t* data, size_t size);
int FuzzVoiceFile(const uint8_t* data, size_t size);
int FuzzChatRoomServer(const uint8_t* data, size_t size);
int FuzzCentreServer(const uint8_t* data, size_t size);
int FuzzFileStore(const uint8_t* data, size_t size);
int FuzzStatReplies(const uint8_t* data, size_t size);
int FuzzStatService(const uint8_t* data, size_t size);
int FuzzChatClient(const uint8_t* data, size_t size);
int FuzzCentreClient(const uint8_t* data, size_t size);
int FuzzAccessTicket(const uint8_t* data, size_t size);

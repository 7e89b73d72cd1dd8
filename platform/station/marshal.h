// What a sent message becomes on the wire, and back: the sender packs the parameters it may
// pass (numbers, or the few pointer messages copied by value), the receiver rebuilds them in
// its own memory, and the reply's out-data is copied into the sender's buffers.
#pragma once
#include <windows.h>

#include <functional>
#include <optional>

#include "station/frame.h"

namespace plat::station {

// How msg crosses; nullopt when it carries a pointer that cannot cross. lParam matters for
// messages whose lParam is a pointer only sometimes (WM_SETTINGCHANGE).
std::optional<wire::Args> Classify(UINT msg, LPARAM lParam);

// Fills a SendReq for (hwnd, msg, wParam, lParam); false when the message cannot cross.
bool PackSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, wire::Message& req);

// Copies a successful reply's out-data into the sender's buffers; returns the LRESULT.
LRESULT UnpackReply(UINT msg, WPARAM wParam, LPARAM lParam, const wire::Message& reply);

using Deliver = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
// The receiver's half: rebuilds the parameters from req (never trusting its args: they must
// be what this side classifies msg as), calls deliver and builds the reply.
wire::Message ServeSend(const wire::Message& req, const Deliver& deliver);

// Posted messages carry numbers only.
bool Postable(UINT msg, LPARAM lParam);

// Messages that only the window manager itself sends a window (its creation, its destruction,
// the end of the loop): another process asking for them is refused by the receiver.
bool WindowManagerOnly(UINT msg);

}  // namespace plat::station

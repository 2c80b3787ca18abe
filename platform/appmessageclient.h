#pragma once

#include <string>

// The sending side of the application messages: what a model application calls to tell the
// launcher that started it that it is closing ("<token>__MR__close") or that it does not support
// the connected unit ("<token>__MR__not_support_model"). It needs nothing but the C++ standard
// library and the operating system, so that model applications can link it whatever toolkit
// they are built with.
namespace appmessage {

// The most a launcher reads of one message; longer messages are cut there.
constexpr std::size_t maxMessageBytes = 64 * 1024;

// Hands `payload` (UTF-8 text) to the launcher whose window title is `launcherTitle` (the first
// argument the launcher gave the application). True when the whole payload was handed over;
// otherwise false, with the reason in `error` when it is not null.
bool sendToLauncher(const std::string &launcherTitle, const std::string &payload,
                    std::string *error = nullptr);

} // namespace appmessage

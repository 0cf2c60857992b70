#pragma once
// The message boxes of the non-visual code (the dBase engine's reports).
// Without a GUI the message goes to standard error; the GUI layer installs a
// hook that shows a modal box with one OK button.
//
// ShowHookedMessage may be called from any thread. The hook runs on the
// calling thread; a GUI hook must hand the box to the GUI thread and block
// until the user has closed it, so a worker waits like the original did.

#include <functional>
#include <string>

enum class TMessageKind { Error, Warning };

using TMessageHook = std::function<void(TMessageKind kind, const std::string& text)>;

// Installs hook (an empty one restores the default) and returns the previous one.
TMessageHook SetMessageHook(TMessageHook hook);
// Shows text through the hook in place; returns when the hook returns.
void ShowHookedMessage(TMessageKind kind, const std::string& text);

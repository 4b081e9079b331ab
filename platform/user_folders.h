#pragma once
// Where the programs keep the user's files: one rule for every base folder
// (settings, data such as the rights store, state such as logs), so that no
// program falls back to a folder that someone else could create first.
//
// The base is $XDG_CONFIG_HOME, $XDG_DATA_HOME or $XDG_STATE_HOME when it is
// an absolute path (a relative one is ignored, as the XDG rules say), else
// ~/.config, ~/.local/share or ~/.local/state under the user's home: $HOME
// when it is an absolute path, else the home folder that the user database
// gives for this process's user. Never a shared temporary folder: with no
// home at all there is no folder. The programs' folder is <base>/kesto.

#include "platform/export.h"
#include "platform/result.h"

#include <string>

namespace platform {

enum class UserFolder { Config, Data, State };

// The user's home folder (see above); NotFound when none is known.
Result<std::string> home_folder();

// The path of the programs' folder of that kind, without creating or
// checking it.
KESTO_EXPORT Result<std::string> user_folder_path(UserFolder kind);

// Creates `folder` and any missing folder above it with mode 0700, then
// checks what is there: a folder (a link to one is followed) owned by this
// process's user that nobody else may write to. One that others may read is
// made 0700; one owned by someone else or writable by others is refused.
KESTO_EXPORT Status make_private_folder(const std::string& folder);

// user_folder_path, then make_private_folder: the folder, ready for use.
KESTO_EXPORT Result<std::string> user_folder(UserFolder kind);

} // namespace platform

#pragma once

#include <string>

#include "app/app_state.hpp"
#include "lib/app_error.hpp"

namespace kelvora {

/// IO_ERROR: a key is saved, but the key that protects it cannot be reached (a locked or
/// absent desktop keyring, a missing key file).
AppError api_key_unavailable();

/// The plain key inside `sealed` (a stored value that could not be opened at load). It is
/// tried again because the keyring may have been unlocked since; when it opens, the store
/// takes it as its key (unless the settings changed meanwhile). Call without the store
/// lock: opening may ask the keyring over D-Bus.
Result<std::string> open_sealed_api_key(AppState& state, const std::string& sealed);

}  // namespace kelvora

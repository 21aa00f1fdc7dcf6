// The page's files compiled into the executable (generated at build time from web/dist).
#pragma once

#include "shell/embedded_assets.hpp"

namespace quorvel::config {

shell::EmbeddedAssetTable embedded_asset_table();

}  // namespace quorvel::config

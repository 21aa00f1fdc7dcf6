// Binds the bodies of every command area that is part of this build.
#pragma once

#include <memory>

#include "app/dispatcher/command_body.hpp"

namespace quorvel::app {

std::shared_ptr<const CommandBodies> make_command_bodies();

}  // namespace quorvel::app

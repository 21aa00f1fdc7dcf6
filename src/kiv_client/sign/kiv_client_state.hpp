// The name under which the setup hook finds the envelope client's state.
#pragma once

#include "kiv_client/sign/kiv_client.hpp"

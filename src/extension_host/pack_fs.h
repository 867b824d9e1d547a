#pragma once

// The packs on disk: the folder layout under <config>/feature-packs, the enabled-state file, the start-up
// load, installing from a folder or a zip archive, enabling and uninstalling. All blocking; the commands
// run these on the async runtime's workers. One header for the callers; each concern has its own module.

#include "extension_host/config_overlay.h"
#include "extension_host/host.h"
#include "extension_host/pack_enable.h"
#include "extension_host/pack_folders.h"
#include "extension_host/pack_install.h"
#include "extension_host/pack_load.h"
#include "extension_host/pack_state.h"
#include "extension_host/pack_uninstall.h"

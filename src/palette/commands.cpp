/*
 * Answers palette_get_config with the palette configuration as JSON. The config folder is resolved
 * first, and a failure there ends the call before the file read is passed to the runtime.
 */
#include "palette/commands.h"

#include "common/app_paths.h"
#include "common/json_full.h"
#include "ipc/command_table.h"
#include "ipc/runtime.h"
#include "palette/palette_config.h"

namespace qf::palette {

void register_commands(ipc::CommandTable& table)
{
    table.add_async("palette_get_config", [](ipc::Args const&, ipc::CallContext const&) -> ipc::Answer {
        auto folder = QF_TRY(resolve_app_config_dir());
        auto config = QF_TRY(ipc::Runtime::instance().run_here("palette_get_config",
            [folder]() -> Result<PaletteConfig> { return read_palette_config_file(folder); }));
        return palette_config_to_json(config);
    });
}

} // namespace qf::palette

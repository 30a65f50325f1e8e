#pragma once
// The back office's routes, one file per area.
#include <httplib.h>

#include "backoffice_state.h"
#include "fault_control.h"

namespace velmora::demo {

void add_auth_routes(httplib::Server& server, BackofficeState& state);
void add_catalogue_routes(httplib::Server& server, BackofficeState& state);
void add_sale_routes(httplib::Server& server, BackofficeState& state);
void add_image_routes(httplib::Server& server, BackofficeState& state);
void add_control_routes(httplib::Server& server, FaultControl& control);

}  // namespace velmora::demo

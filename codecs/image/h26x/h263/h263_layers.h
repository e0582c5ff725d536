// The H.263 family's layers of the codec core's state: the quantiser and code tables, the rate
// control, the picture header and the motion state, installed in the core's initialisation order.
#pragma once

// Installs them once per process (later calls do nothing). Every H.263 component calls it before
// building shared tables or instances.
void H263InstallStateLayers();

// The echo-port call of video output components, made of three component calls.
#include "host/interfaces/videooutput_glue.h"

VYStatus VYVideoOutputSetEchoPort(ComponentInstance vo, CGrafPtr echoPort) {
    VYVideoOutputPreSetEchoPort(vo, echoPort);
    const VYStatus own = VYVideoOutputDeviceSetEchoPort(vo, echoPort);
    return VYVideoOutputPostSetEchoPort(vo, echoPort, static_cast<VYStatus>(own));
}

// The echo-port call of video output components, made of three component calls.
#include "host/interfaces/videooutput_glue.h"

ComponentResult VYVideoOutputSetEchoPort(ComponentInstance vo, CGrafPtr echoPort) {
    VYVideoOutputPreSetEchoPort(vo, echoPort);
    const ComponentResult own = VYVideoOutputDeviceSetEchoPort(vo, echoPort);
    return VYVideoOutputPostSetEchoPort(vo, echoPort, static_cast<OSErr>(own));
}

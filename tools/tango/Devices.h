// The two device classes of the Veltra device server: VeltraLine (one per port: it owns
// the line's LineService) and VeltraAxis (one per controller, served from its line's
// poll). The classes only translate: a client's request becomes one exchange handed to
// the line's thread, and the outcome becomes the reply or a DevFailed.
#pragma once

#include <tango.h>

namespace served {

// The two classes, made once; the server adds the line class first, so that the lines
// exist when the axes are made.
Tango::DeviceClass *LineClass();
Tango::DeviceClass *AxisClass();

// Ends every line's thread and the event pump before the server's objects go.
void StopAll();

}  // namespace served

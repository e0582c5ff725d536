// The host's default progress display: what a progress procedure of -1 stands for. When a progress
// component (type 'prog') is registered, the default display is its dialog: at the open message the
// component is opened and asked for its procedure (ProgressGetICMProc or ProgressGetMovieProc), every
// message goes to that procedure with the component as its reference value, and the close message
// closes it. Without one the default display is silent.
//
// One display per thread: an operation that opens it while another on the same thread has it open
// shares it.
#pragma once

#include "host/interfaces/imagecodec_types.h"
#include "host/interfaces/progress_types.h"

// The record a codec is given in place of -1: the host's forwarding procedure, or none when no
// progress component is registered.
ICMProgressProcRecord VYDefaultICMProgressRecord();
// The movie toolbox's form: the forwarding procedure, or null when no progress component is registered.
MovieProgressProcPtr VYDefaultMovieProgressProc();

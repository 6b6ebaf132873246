// Window frames are drawn as soon as they are asked for. Qt otherwise waits
// 5 ms after the first update asked for (QT_QPA_UPDATE_IDLE_TIME) to gather
// the updates of that time into one frame: the tiles' pictures already come
// in one batch per refresh of the screen (ndi/DisplayBatch), so the wait
// only delays each picture and wakes the GUI thread once more per window
// frame (measured: a fifth of that thread's time with one tile showing).
// Called before the first window shows; a value set by the user is kept.
#pragma once

#include <QtGlobal>

inline void drawWindowFramesAtOnce()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
}

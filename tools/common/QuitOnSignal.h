#pragma once

class QCoreApplication;

// Makes SIGTERM and SIGINT end the event loop normally, so listening sockets close and destructors
// run. False when the handlers could not be installed.
bool quitOnTerminationSignals(QCoreApplication& app);

#pragma once

#include "platform/Endpoints.h"

class Clock;
class Defaults;
class Notifier;
class QNetworkAccessManager;

// The platform services a model needs, owned by whoever builds the models (the application, or a
// test fixture) and outliving them.
struct Services {
    Clock& clock;
    Defaults& defaults;
    Notifier& notifier;
    QNetworkAccessManager& network;
    Endpoints endpoints;
};

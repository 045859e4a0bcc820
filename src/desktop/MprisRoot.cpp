/*
 * Reads the player's names from MprisService and passes Raise and Quit on as its signals, leaving
 * the act to whoever is connected.
 */
#include "MprisRoot.h"

#include "MprisService.h"

MprisRoot::MprisRoot(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service) {}

QString MprisRoot::Identity() const
{
    return m_service->Identity();
}

QString MprisRoot::DesktopEntry() const
{
    return m_service->DesktopEntry();
}

void MprisRoot::Raise()
{
    emit m_service->RaiseRequested();
}

void MprisRoot::Quit()
{
    emit m_service->QuitRequested();
}

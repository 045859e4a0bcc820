#pragma once

#include <QString>
#include <exception>

// The platform's exception classes. Every failure the platform reports reaches the
// program as one of these, carrying a message meant for the user.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);
    const QString& Message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The media player control's device errors, and whose fault each is: the song's (another song
// may play) or the device's (no song will until the sound is put right).
class EMCIDeviceError : public Exception
{
public:
    enum Cause
    {
        OfTheDevice,
        OfTheSong,
    };
    explicit EMCIDeviceError(QString message, Cause cause = OfTheDevice)
        : Exception(std::move(message)), m_cause(cause)
    {}
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

// A string list indexed out of range.
class EStringListError : public Exception
{
public:
    using Exception::Exception;
    // "リストのインデックスが範囲を超えています (%d)"
    static EStringListError IndexOutOfBounds(int index);
};

class ERegistryException : public Exception
{
public:
    using Exception::Exception;
};

class EInvalidOperation : public Exception
{
public:
    using Exception::Exception;
};

// The system's reason for a failed call (an errno value), in words for the user.
QString SystemErrorText(int error);

#include "Pictures.h"

#include <QFile>

// The resources live in a static library: naming their initialiser here
// keeps the linker from dropping them. Q_INIT_RESOURCE must be used outside
// any namespace.
static bool InitPictureResources()
{
    Q_INIT_RESOURCE(player_pictures);
    return true;
}

static void EnsureResources()
{
    static const bool initialised = InitPictureResources();
    (void)initialised;
}

const PictureEntry *FindPicture(std::string_view role)
{
    for (const PictureEntry &entry : kPictureCatalogue)
        if (entry.role == role)
            return &entry;
    return nullptr;
}

QString PicturePath(std::string_view role)
{
    const PictureEntry *entry = FindPicture(role);
    if (!entry)
        return {};
    EnsureResources();
    return QStringLiteral(":/pictures/") +
           QString::fromUtf8(entry->file.data(), static_cast<qsizetype>(entry->file.size()));
}

QImage LoadPicture(std::string_view role)
{
    const QString path = PicturePath(role);
    return path.isEmpty() ? QImage() : QImage(path);
}

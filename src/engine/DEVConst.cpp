/*
 * Defines the device catalogue's tables: series names and file heads, both indexed by
 * TDeviceSeries, plus the texts for device types and connection types.
 */
#include "DEVConst.h"

const std::array<const char *, kSeriesCount> SeriesNames = {
    "hik series", "dah series", "hab series", "lac series", "hah series",
    "kem series", "onvif series", "tdy series", "yan series", "yiw series",
    "hxv series", "jbv series", "ssv series(unused)", "wwa series", "grt series",
    "haich series", "tps sereis", "wsv sereis", "xmv series", "ipnc series",
    "dlk series", "tmc series", "qvc series", "gsv series", "szy series",
    "ant series", "abv series", "hwv series", "tan series", "ane series",
    "bst series", "apl series", "tutk series", "tsv series", "hyv series",
    "csv series", "ysv series", "user defined",
};

// Entry i belongs to the series named SeriesNames[i]. DetectSeries takes the first entry that
// contains a head, so when two entries hold the same head the lower index wins.
const std::array<const char *, kSeriesCount> SeriesMagic = {
    "4HKH_IMKH", "DHAV", "HBGK", "LAUN_MP4R", "HHDV",
    "4HKH_IMKH", "", "", "LAUN_MP4R", "LAUN_MP4R",
    "HXVS", "", "", "WWAA", "GTSP",
    "HXVS", "R1IFF", "RIFF", "XMAV_264DV", "VFMEDIA",
    "RIFF", "", "HDTV", "GRAND", "",
    "", "HDAV", "", "ta", "ane",
    "BST", "1", "2", "3", "HYAV",
    "5", "6", "ud",
};

const std::array<const char *, 4> DeviceTypeNames = {"None", "DVR", "DVS", "IPCam"};

const std::array<const char *, 3> ConnectTypeNames = {"IP", "P2P", "Def"};

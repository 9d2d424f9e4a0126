#!/usr/bin/python3
"""Compares the pixels a map picture paints with the pixels GDAL burns for the same layer.

Usage:  /usr/bin/python3 overlap_rasterize.py PICTURE.png LAYER.shp XMIN YMIN XMAX YMAX

PICTURE is the full-extent picture saved by bench_gis_viewer (BENCH_PICTURE=x.png), whose
extent it prints on its "picture extent" line. The reference is `gdal_rasterize -at` (every
pixel a shape touches) at the same extent and size. A pixel counts as painted when it differs
from the white background at all. Prints both counts, the painted pixels outside the reference,
the overlap (pixels in both / pixels in either) and how the painted pixels spread over
strengths (the density grading).
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from osgeo import gdal

gdal.UseExceptions()


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    picture, layer = sys.argv[1], sys.argv[2]
    xmin, ymin, xmax, ymax = (float(v) for v in sys.argv[3:7])
    image = gdal.Open(picture)
    width, height = image.RasterXSize, image.RasterYSize
    rgb = np.stack([image.GetRasterBand(b + 1).ReadAsArray().astype(np.int32) for b in range(3)])
    painted = (rgb != 255).any(axis=0)

    with tempfile.TemporaryDirectory() as folder:
        burnt = os.path.join(folder, "all_touched.tif")
        subprocess.run(["gdal_rasterize", "-q", "-at", "-burn", "1", "-ot", "Byte",
                        "-te", repr(xmin), repr(ymin), repr(xmax), repr(ymax),
                        "-ts", str(width), str(height), layer, burnt], check=True)
        burnt_set = gdal.Open(burnt)  # held while its band is read
        touched = burnt_set.GetRasterBand(1).ReadAsArray() > 0
        burnt_set = None

    both = int((painted & touched).sum())
    either = int((painted | touched).sum())
    outside = int((painted & ~touched).sum())
    print(f"picture                   {width} x {height}")
    print(f"painted                   {int(painted.sum())}")
    print(f"touched (gdal -at)        {int(touched.sum())}")
    print(f"painted outside touched   {outside} ({100.0 * outside / max(1, painted.sum()):.1f} %)")
    print(f"touched, not painted      {int((touched & ~painted).sum())}")
    print(f"overlap (IoU)             {both / max(1, either):.4f}")
    # Strength as the darkest channel's distance from white: a graded picture spreads it.
    strength = (255 - rgb.min(axis=0))[painted]
    edges = [1, 32, 64, 96, 128, 160, 192, 224, 256]
    counts, _ = np.histogram(strength, bins=edges)
    print("strength (255 - darkest channel), share of painted pixels:")
    for low, high, count in zip(edges, edges[1:], counts):
        print(f"  {low:3d}..{high - 1:3d}  {100.0 * count / max(1, painted.sum()):5.1f} %")


if __name__ == "__main__":
    main()

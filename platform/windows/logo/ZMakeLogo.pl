#!/usr/bin/env perl
# Writes the player's logo, shown under the placeholder frame while no scene runs,
# and the resource script that names it:
#   ZMakeLogo.pl <output folder>
# The logo is 128 x 25, 24 bits: a band of blue that lightens to the right, a cube
# in three shades of orange at the left and a row of rising bars after it. Its top-left
# pixel is (32, 48, 96).
use strict;
use warnings;

my $out = shift or die "usage: ZMakeLogo.pl <output folder>\n";
-d $out or mkdir $out or die "cannot make $out: $!\n";

my ($W, $H) = (128, 25);
my @pixels;    # [y][x] = [r, g, b], y = 0 at the top

for my $y (0 .. $H - 1) {
  for my $x (0 .. $W - 1) {
    my $t = $x / ($W - 1);
    $pixels[$y][$x] = [int(32 + 32 * $t), int(48 + 48 * $t), int(96 + 64 * $t)];
  }
}

# The cube: a top face, a left face and a right face around the centre (14, 12).
my @top = ([0xFF, 0xB0, 0x50]);
my @left = ([0xF0, 0x90, 0x20]);
my @right = ([0xC0, 0x70, 0x18]);
for my $y (2 .. 22) {
  for my $x (4 .. 24) {
    my ($dx, $dy) = ($x - 14, $y - 12);
    my $colour;
    if ($dy < 0 && abs($dx) + 2 * abs($dy + 5) <= 10) {
      $colour = $top[0];
    } elsif ($dy >= -5 && $dy <= 10 && $dx < 0 && $dx >= -10 && $dy - $dx / 2 <= 10 && $dy + $dx / 2 >= -5) {
      $colour = $left[0];
    } elsif ($dy >= -5 && $dy <= 10 && $dx >= 0 && $dx <= 10 && $dy + $dx / 2 <= 10 && $dy - $dx / 2 >= -5) {
      $colour = $right[0];
    }
    $pixels[$y][$x] = $colour if $colour;
  }
}

# The bars: white, each a little taller than the one before.
for my $i (0 .. 11) {
  my $x0 = 32 + $i * 8;
  my $height = 6 + $i;
  for my $y ($H - 4 - $height .. $H - 5) {
    for my $x ($x0 .. $x0 + 4) { $pixels[$y][$x] = [0xFF, 0xFF, 0xFF]; }
  }
}

# A bottom-up 24-bit BMP, rows padded to 4 bytes.
my $row = ($W * 3 + 3) & ~3;
my $size = 54 + $row * $H;
open(my $fh, '>:raw', "$out/ZLogo.bmp") or die "cannot write $out/ZLogo.bmp: $!\n";
print $fh pack('A2 V v v V', 'BM', $size, 0, 0, 54);
print $fh pack('V l l v v V V l l V V', 40, $W, $H, 1, 24, 0, $row * $H, 2835, 2835, 0, 0);
for (my $y = $H - 1; $y >= 0; --$y) {
  my $bytes = '';
  for my $x (0 .. $W - 1) {
    my ($r, $g, $b) = @{$pixels[$y][$x]};
    $bytes .= pack('C3', $b, $g, $r);
  }
  $bytes .= "\0" x ($row - $W * 3);
  print $fh $bytes;
}
close $fh;

open(my $rc, '>', "$out/ZLogo.rc") or die "cannot write $out/ZLogo.rc: $!\n";
print $rc "402 BITMAP \"ZLogo.bmp\"\n";
close $rc;

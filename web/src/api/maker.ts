// The maker's addresses, set when the program is built (like the update address); an address
// left unset has no button.
export interface MakerLinks {
  site: string;
  privacy: string;
  terms: string;
}

export const MAKER_LINKS: MakerLinks = {
  site: import.meta.env.VITE_MOLVARA_MAKER_SITE ?? '',
  privacy: import.meta.env.VITE_MOLVARA_PRIVACY_PAGE ?? '',
  terms: import.meta.env.VITE_MOLVARA_TERMS_PAGE ?? '',
};
